// The tracking pages in the viewer: a shape drawn with the mouse becomes a layer that is
// drawn over the frame; Track Forwards and Backwards find the plane on every frame; the
// zoom windows' captions, and no windows over another clip; the reference frame carried by
// the track over the current one, and the View box that takes it away; a failing draw
// shows its message; AdjustTrack keeps the pointer per field.
#include "PopupChoice.h"
#include "TestEnvironment.h"
#include "TrackPageFixture.h"
#include "ViewerGrabs.h"

#include "Vosk.h"
#include "app/ShellAccessors.h"
#include "pages/tracking/frmAdjustTrackPage.h"
#include "viewer/ViewOptionsManager.h"

#include <QCheckBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <limits>

namespace {

constexpr float kfTvZoom = 2.0f;
constexpr float kfTvOriginX = 10.0f;
constexpr float kfTvOriginY = 20.0f;
// How far, in grey levels inside the plane, the view with the warped reference may lie from
// the current frame alone: a true track stays below 0.4, a warp half a pixel off lies above
// 1.2.
constexpr double kdTvSteady = 0.7;

QPoint ptTvWidget(const QPointF& image)
{
    return QPoint(
        int(std::lround(image.x() * kfTvZoom + kfTvOriginX)), int(std::lround(image.y() * kfTvZoom + kfTvOriginY)));
}

bool bTvBluish(QRgb p)
{
    return qBlue(p) > 180 && qRed(p) < 90 && qGreen(p) < 90;
}

bool bTvYellowish(QRgb p)
{
    return qRed(p) > 180 && qGreen(p) > 180 && qBlue(p) < 90;
}

int iTvCount(const QImage& image, bool (*test)(QRgb))
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += test(image.pixel(x, y)) ? 1 : 0;
    return count;
}

void vTvSetModel(CW_Instance project, int layer, int model)
{
    Vosk::CompositeCommand command;
    pGetTrackingParameters(project, layer)->pMotionModel->setStaticValue(model, &command);
    bMakeParameterChange(project, command, nullptr, 1.0f, true);
}

} // namespace

class TstTrackViewer : public QObject {
    Q_OBJECT

private:
    TrackPageWindow m_w;
    QTemporaryDir m_dir;

    QString qstrClip(int model, int frames)
    {
        const QString folder = QDir(m_dir.path()).filePath(QStringLiteral("m%1f%2").arg(model).arg(frames));
        const QString first = QDir(folder).filePath(QStringLiteral("plane.1001.png"));
        if (QFileInfo::exists(first))
            return first;
        return testenv::qstrWriteTrackingClip(folder, model, frames);
    }

    // The view at a known zoom and origin: image (x, y) at widget (2x + 10, 2y + 20).
    void vFixView()
    {
        vResizeWindow(m_w.pProject, m_w.pViewer->width(), m_w.pViewer->height());
        vSetZoom(m_w.pProject, kfTvZoom);
        vSetOrigin(m_w.pProject, kfTvOriginX, kfTvOriginY);
    }

    // Clip 1 as the new-project dialog leaves it for these files: frames shown from 1001.
    void vSetClipFormat(bool interlaced)
    {
        CW_BaseClipInfo info = *pcstctGetBaseClipInfo(m_w.pProject, 1);
        info.iFrameOffset = 1001;
        info.iFieldMode = interlaced ? CW_UPPER_FIELD_FIRST : CW_PROGRESSIVE;
        standin::testing::vRegisterClip(m_w.pProject, 1, info);
    }

    // What the viewer shows of each frame before any layer exists.
    std::vector<QImage> vecPlainFrames(int frames)
    {
        std::vector<QImage> plain;
        for (int frame = 0; frame < frames; ++frame) {
            m_w.pWindow->sltSetFrame(frame);
            plain.push_back(m_w.pViewer->grabFramebuffer());
        }
        m_w.pWindow->sltSetFrame(0);
        return plain;
    }

    // A layer drawn around the plane at frame 0, its shape and surface keyed on every frame
    // where the plane truly is (moved by slip from frame 1 on: a track that slipped), and
    // frame 0 its track's reference.
    int iKeyedLayer(int model, int frames, const QPointF& slip)
    {
        const int layer = testenv::iDrawTrackingLayer(m_w.pProject, testenv::vecTrackingTruth(model, 0));
        standin::LayerGeometry geometry = standin::testing::stctGetLayerGeometry(m_w.pProject, layer);
        const std::vector<standin::ShapePoint> shape = geometry.mapShapeKeys.at(0);
        const auto fromFirst = standin::imaging::homInverse(trackclip::homMotion(model, 0));
        for (int k = 0; k < frames; ++k) {
            const QPointF shift = k ? slip : QPointF();
            const standin::imaging::Homography motion = trackclip::homMotion(model, k) * *fromFirst;
            std::vector<standin::ShapePoint> moved = shape;
            for (standin::ShapePoint& p : moved) {
                const standin::imaging::Point2 q = motion.apply({p.dX, p.dY});
                p.dX = q.x + shift.x();
                p.dY = q.y + shift.y();
            }
            geometry.mapShapeKeys[unsigned(k)] = moved;
            const std::vector<QPointF> corners = testenv::vecTrackingTruth(model, k);
            for (std::size_t i = 0; i < 4; ++i)
                geometry.mapSurfaceKeys[unsigned(k)][i] = corners[i] + shift;
        }
        standin::testing::vSetLayerGeometry(m_w.pProject, layer, geometry);
        bUpdateLayerFrameToCurrentFrame(m_w.pProject);
        m_w.pWindow->sltUpdateGUI(2);
        return layer;
    }

    // Half-size frames of clip 1 (each pixel the mean of four) as its proxy.
    bool bMakeHalfSizeProxy()
    {
        CW_ClipInfo proxy = *pcstctGetClipInfo(m_w.pProject, 1);
        const QString source = proxy.qstrFolder;
        proxy.qstrFolder = QDir(source).filePath(QStringLiteral("half"));
        if (!QDir().mkpath(proxy.qstrFolder))
            return false;
        for (int n = proxy.iFirstFileNumber; n <= proxy.iLastFileNumber; ++n) {
            const QString name = proxy.qstrFileName
                + QStringLiteral("%1").arg(n, proxy.iThirdNumber, 10, QLatin1Char('0')) + proxy.qstrThirdPart;
            const QImage full = QImage(QDir(source).filePath(name)).convertToFormat(QImage::Format_RGB32);
            QImage half(full.width() / 2, full.height() / 2, QImage::Format_RGB32);
            for (int y = 0; y < half.height(); ++y)
                for (int x = 0; x < half.width(); ++x) {
                    int sum[3] = {0, 0, 0};
                    for (int k = 0; k < 4; ++k) {
                        const QRgb p = full.pixel(2 * x + k % 2, 2 * y + k / 2);
                        sum[0] += qRed(p);
                        sum[1] += qGreen(p);
                        sum[2] += qBlue(p);
                    }
                    half.setPixel(x, y, qRgb((sum[0] + 2) / 4, (sum[1] + 2) / 4, (sum[2] + 2) / 4));
                }
            if (full.isNull() || !half.save(QDir(proxy.qstrFolder).filePath(name)))
                return false;
        }
        standin::testing::vEditViewerState(m_w.pProject, [&proxy](standin::ViewerState& v) {
            v.mapProxyFiles[{CW_CLIP_ID(1), 1}] = proxy;
        });
        return true;
    }

    QCheckBox* pCurrentPageBox()
    {
        QWidget* page = pGetCurrentControlForm();
        return page ? page->findChild<QCheckBox*>("chkbxViewWarpedReference") : nullptr;
    }

    void vMoveTo(const QPoint& at)
    {
        QMouseEvent move(QEvent::MouseMove, QPointF(at), m_w.pViewer->mapToGlobal(QPointF(at)), Qt::NoButton,
            Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(m_w.pViewer, &move);
    }

    // A layer around the plane at frame 0, tracked from there, and frame 2 current.
    int iLayerWithReferenceFrame()
    {
        const int layer
            = testenv::iDrawTrackingLayer(m_w.pProject, testenv::vecTrackingTruth(CW_MOTION_TRANSLATION, 0));
        bUpdateLayerFrameToCurrentFrame(m_w.pProject);
        m_w.pWindow->sltSetFrame(2);
        m_w.pWindow->sltUpdateGUI(2);
        const QPointF centre = testenv::vecTrackingTruth(CW_MOTION_TRANSLATION, 0)[0] + QPointF(50, 40);
        standin::testing::vEditViewerState(m_w.pProject, [centre](standin::ViewerState& v) {
            v.bHasToolPosition = true;
            v.fToolX = float(centre.x());
            v.fToolY = float(centre.y());
            v.vecZoomWindowLog.clear();
        });
        return layer;
    }

    // A layer around the plane whose shape is keyed at the frames given (frame 0's shape on
    // each), its first point selected and the tool on it; the frame current and the zoom-window
    // log emptied.
    void vSelectedPointWithShapeKeys(const QList<int>& keys, int current)
    {
        const int layer
            = testenv::iDrawTrackingLayer(m_w.pProject, testenv::vecTrackingTruth(CW_MOTION_TRANSLATION, 0));
        standin::LayerGeometry geometry = standin::testing::stctGetLayerGeometry(m_w.pProject, layer);
        const std::vector<standin::ShapePoint> shape = geometry.mapShapeKeys.begin()->second;
        geometry.mapShapeKeys.clear();
        for (int key : keys)
            geometry.mapShapeKeys[unsigned(key)] = shape;
        if (keys.isEmpty())
            geometry.mapShapeKeys[unsigned(current)] = shape;
        standin::testing::vSetLayerGeometry(m_w.pProject, layer, geometry);
        m_w.pWindow->sltSetFrame(current);
        // Tracked from here: no other frame's windows.
        bUpdateLayerFrameToCurrentFrame(m_w.pProject);
        standin::testing::vSetSelectedShapePoint(m_w.pProject, 0);
        const QPointF point(shape.front().dX, shape.front().dY);
        standin::testing::vEditViewerState(m_w.pProject, [point](standin::ViewerState& v) {
            v.bHasToolPosition = true;
            v.fToolX = float(point.x());
            v.fToolY = float(point.y());
            v.vecZoomWindowLog.clear();
        });
        m_w.pWindow->sltUpdateGUI(2);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(m_w.bMake());
    }

    void cleanup()
    {
        pGetViewOptionsManager()->showZoomWindows = true;
        pGetViewOptionsManager()->showWarpedOverlay = true;
        pGetViewOptionsManager()->setProxyScale(0);
        m_w.pWindow->findChild<frmAdjustTrackPage*>()
            ->findChild<QCheckBox*>("chkbxViewAutoNudgeWindow")
            ->setChecked(true);
        m_w.vShowTab(QStringLiteral("Track"));
        m_w.vClose();
    }

    void cleanupTestCase() { m_w.vDestroy(); }

    // Clicks of the Bezier layer tool around the plane, closed on the first point, make a
    // layer whose outline is drawn over the frame.
    void bezierShapeDrawnWithClicksBecomesALayer()
    {
        m_w.pOpen(qstrClip(CW_MOTION_TRANSLATION, 3));
        m_w.pWindow->actAddBezierLayerTool->trigger();
        vFixView();
        QVERIFY(pglGetLayerIDList(m_w.pProject).empty());
        const QImage before = m_w.pViewer->grabFramebuffer();
        const std::vector<QPointF> corners {{70, 55}, {160, 55}, {160, 115}, {70, 115}};
        for (const QPointF& corner : corners)
            QTest::mouseClick(m_w.pViewer, Qt::LeftButton, Qt::NoModifier, ptTvWidget(corner));
        QTest::mouseClick(m_w.pViewer, Qt::LeftButton, Qt::NoModifier, ptTvWidget(corners.front()));
        QCOMPARE(int(pglGetLayerIDList(m_w.pProject).size()), 1);
        const int layer = iGetCurrentSelectionID(m_w.pProject);
        QVERIFY(layer != 0);
        const auto geometry = standin::testing::stctGetLayerGeometry(m_w.pProject, layer);
        QVERIFY(geometry.mapShapeKeys.count(0));
        QCOMPARE(int(geometry.mapShapeKeys.at(0).size()), 4);
        QVERIFY(pGetTrackingParameters(m_w.pProject, layer));
        // The new layer can be tracked at once: the page offers its runs, and the edit can be undone.
        QTRY_VERIFY(m_w.pWindow->btnRenderForwards->isEnabled());
        QVERIFY(m_w.pWindow->actEditUndo->isEnabled());

        const QImage after = m_w.pViewer->grabFramebuffer();
        // Each point is marked where it was clicked, and the curve through them is drawn.
        for (std::size_t i = 0; i < corners.size(); ++i) {
            const QPoint corner = ptTvWidget(corners[i]);
            bool drawn = false;
            bool already = false;
            for (int dy = -3; dy <= 3; ++dy)
                for (int dx = -3; dx <= 3; ++dx) {
                    const QPoint p = corner + QPoint(dx, dy);
                    drawn = drawn || bTvBluish(after.pixel(p));
                    already = already || bTvBluish(before.pixel(p));
                }
            QVERIFY2(drawn && !already, qPrintable(QStringLiteral("point %1").arg(i)));
        }
        QVERIFY(iTvCount(after, &bTvYellowish) > iTvCount(before, &bTvYellowish) + 200);
    }

    // A right click on a layer opens the viewer's popup with the items for that layer; its
    // "Hide Layer" takes the outline off the view, and Edit > Undo brings it back.
    void popupHidesTheLayerUnderThePointer()
    {
        m_w.pOpen(qstrClip(CW_MOTION_TRANSLATION, 3));
        const std::vector<QPointF> corners = testenv::vecTrackingTruth(CW_MOTION_TRANSLATION, 0);
        const int layer = testenv::iDrawTrackingLayer(m_w.pProject, corners);
        vFixView();
        m_w.pWindow->sltUpdateGUI(2);
        const int outline = iTvCount(m_w.pViewer->grabFramebuffer(), &bTvYellowish);
        QVERIFY(outline > 200);
        testenv::PopupChoice choice;
        testenv::vChoosePopupItemSoon(this, QStringLiteral("Layer"), QStringLiteral("Hide Layer"), &choice);
        const QPoint inside = ptTvWidget((corners[0] + corners[2]) / 2.0);
        QTest::mousePress(m_w.pViewer, Qt::RightButton, Qt::NoModifier, inside);
        QTest::mouseRelease(m_w.pViewer, Qt::RightButton, Qt::NoModifier, inside);
        QVERIFY2(choice.bChosen, qPrintable(choice.qslOffered.join(QLatin1Char(','))));
        QCOMPARE(choice.qslOffered,
            QStringList({"Lock Layer", "Deactivate Layer", "Hide Layer", "Delete Layer", "Duplicate Layer"}));
        QCOMPARE(iGetCurrentSelectionID(m_w.pProject), layer);
        QTRY_VERIFY(iTvCount(m_w.pViewer->grabFramebuffer(), &bTvYellowish) < outline / 4);
        QVERIFY(m_w.pWindow->actEditUndo->isEnabled());
        m_w.pWindow->actEditUndo->trigger();
        QTRY_VERIFY(iTvCount(m_w.pViewer->grabFramebuffer(), &bTvYellowish) > outline * 3 / 4);
    }

    void trackForwardsAndBackwards_data()
    {
        QTest::addColumn<int>("model");
        QTest::newRow("translation") << int(CW_MOTION_TRANSLATION);
        QTest::newRow("affine") << int(CW_MOTION_AFFINE);
        QTest::newRow("perspective") << int(CW_MOTION_PERSPECTIVE);
    }

    // The run buttons carry the layer through the clip: every frame's surface within a pixel
    // of the plane's true corners, forwards and then back again.
    void trackForwardsAndBackwards()
    {
        QFETCH(int, model);
        const int frames = 5;
        CW_Instance project = m_w.pOpen(qstrClip(model, frames));
        const int layer = testenv::iDrawTrackingLayer(project, testenv::vecTrackingTruth(model, 0));
        QVERIFY(layer != 0);
        vTvSetModel(project, layer, model);
        m_w.pWindow->sltUpdateGUI(2);
        QVERIFY(m_w.pWindow->btnRenderForwards->isEnabled());
        QTest::mouseClick(m_w.pWindow->btnRenderForwards, Qt::LeftButton);
        QVERIFY(m_w.bWaitIdle());
        QTRY_COMPARE(m_w.pWindow->sldrFrameNumber->value(), frames - 1);
        QCOMPARE(int(uiGetFrameNumber(project)), frames - 1);
        QVERIFY2(standin::testing::strGetLastTrackMessage(project).empty(),
            standin::testing::strGetLastTrackMessage(project).c_str());
        for (int k = 1; k < frames; ++k) {
            const double worst
                = testenv::dWorstCornerError(project, layer, unsigned(k), testenv::vecTrackingTruth(model, k));
            QVERIFY2(worst < 1.0, qPrintable(QStringLiteral("frame %1 off by %2 px").arg(k).arg(worst)));
        }

        QTRY_COMPARE(m_w.pWindow->iGetWidgetsState(), 2);
        QTest::mouseClick(m_w.pWindow->btnRenderBackwards, Qt::LeftButton);
        QVERIFY(m_w.bWaitIdle());
        QTRY_COMPARE(m_w.pWindow->sldrFrameNumber->value(), 0);
        QCOMPARE(uiGetCurrentSelectionFrameNumber(project), unsigned(frames - 1));
        for (int k = 0; k < frames - 1; ++k) {
            const double worst
                = testenv::dWorstCornerError(project, layer, unsigned(k), testenv::vecTrackingTruth(model, k));
            QVERIFY2(worst < 1.0, qPrintable(QStringLiteral("back at frame %1 off by %2 px").arg(k).arg(worst)));
        }
    }

    void zoomWindowCaptions_data()
    {
        QTest::addColumn<bool>("interlaced");
        QTest::addColumn<QString>("caption");
        QTest::newRow("progressive") << false << "Frame 1001";
        // Fields are named as the time display names them.
        QTest::newRow("interlaced") << true << "Field 500:L";
    }

    // Away from the frame the track started on, window 0 shows that frame and window 1 the
    // current one, each named.
    void zoomWindowCaptions()
    {
        QFETCH(bool, interlaced);
        QFETCH(QString, caption);
        m_w.pOpen(qstrClip(CW_MOTION_TRANSLATION, 4));
        vSetClipFormat(interlaced);
        m_w.pWindow->sltUpdateGUI(2);
        m_w.pWindow->sltSetFrame(0);
        QCOMPARE(caption.section(QLatin1Char(' '), 1), m_w.pWindow->tcedtCurrentFrame->text());
        iLayerWithReferenceFrame();
        m_w.pViewer->grabFramebuffer();
        const auto log = standin::testing::stctGetViewerState(m_w.pProject).vecZoomWindowLog;
        QCOMPARE(int(log.size()), 2);
        QCOMPARE(log[0].iWindow, 0);
        QCOMPARE(QString::fromStdString(log[0].strCaption), caption);
        QCOMPARE(log[0].uiFrame, 0u);
        QCOMPARE(log[1].iWindow, 1);
        QCOMPARE(QString::fromStdString(log[1].strCaption), QStringLiteral("Current Frame"));
        QCOMPARE(log[1].uiFrame, 2u);
        bool first = false;
        bool second = false;
        bool third = true;
        m_w.pPage->sltZoomWindowsActive(m_w.pProject, first, second, third);
        QVERIFY(first && second && !third);
    }

    // The windows magnify the tracked clip; over a clip of another source there are none.
    void noZoomWindowsOverAnotherSource()
    {
        m_w.pOpen(qstrClip(CW_MOTION_TRANSLATION, 4));
        const int layer = iLayerWithReferenceFrame();
        CW_ClipInfo files = *pcstctGetClipInfo(m_w.pProject, 1);
        standin::testing::vRegisterClip(m_w.pProject, 2, *pcstctGetBaseClipInfo(m_w.pProject, 1));
        standin::testing::vSetClipListing(m_w.pProject, 2, QStringLiteral("other"), files);
        pGetTrackingParameters(m_w.pProject, layer)->pInputClip->setStaticValue(2u);
        m_w.pViewer->grabFramebuffer();
        QVERIFY(standin::testing::stctGetViewerState(m_w.pProject).vecZoomWindowLog.empty());
        bool first = true;
        bool second = true;
        bool third = true;
        m_w.pPage->sltZoomWindowsActive(m_w.pProject, first, second, third);
        QVERIFY(!first && !second && !third);
        // The same clip's windows come back once the input is the shown clip's source again.
        pGetTrackingParameters(m_w.pProject, layer)->pInputClip->setStaticValue(1u);
        m_w.pViewer->grabFramebuffer();
        QCOMPARE(int(standin::testing::stctGetViewerState(m_w.pProject).vecZoomWindowLog.size()), 2);
    }

    void keyframeMarkersOfASelectedPoint_data()
    {
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<int>("current");
        // Each window drawn, in order: "frame caption".
        QTest::addColumn<QStringList>("windows");
        QTest::newRow("no key before or after") << QList<int>() << 2 << QStringList {"2 "};
        QTest::newRow("only a previous key") << QList<int> {0} << 2
                                             << QStringList {"0 Prev. Keyframe", "2 Current Frame"};
        QTest::newRow("only a next key") << QList<int> {4} << 2 << QStringList {"2 Current Frame", "4 Next Keyframe"};
        QTest::newRow("keys before and after")
            << QList<int> {0, 4} << 2 << QStringList {"0 Prev. Keyframe", "2 Current Frame", "4 Next Keyframe"};
        QTest::newRow("the current frame on a key, keys around it")
            << QList<int> {1, 2, 3} << 2 << QStringList {"1 Prev. Keyframe", "2 Current Frame", "3 Next Keyframe"};
    }

    // A selected control point's zoom windows follow its shape keys: the window slots in the
    // order drawn, each frame and caption, and the slots the page reports as shown.
    void keyframeMarkersOfASelectedPoint()
    {
        QFETCH(QList<int>, keys);
        QFETCH(int, current);
        QFETCH(QStringList, windows);
        m_w.pOpen(qstrClip(CW_MOTION_TRANSLATION, 5));
        vFixView();
        vSelectedPointWithShapeKeys(keys, current);
        QVERIFY(bGetControlPointSelected(m_w.pProject));
        m_w.pViewer->grabFramebuffer();
        const auto log = standin::testing::stctGetViewerState(m_w.pProject).vecZoomWindowLog;
        QStringList drawn;
        for (std::size_t i = 0; i < log.size(); ++i) {
            QCOMPARE(log[i].iWindow, int(i));
            drawn << QStringLiteral("%1 %2").arg(log[i].uiFrame).arg(QString::fromStdString(log[i].strCaption));
        }
        QCOMPARE(drawn, windows);
        bool shown[3] = {false, false, false};
        m_w.pPage->sltZoomWindowsActive(m_w.pProject, shown[0], shown[1], shown[2]);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(shown[i], i < windows.size());
    }

    // The windows look where the pointer last was over the viewer; before it has been there,
    // at the point.
    void keyframeMarkersLookAtTheLastPointer()
    {
        m_w.pOpen(qstrClip(CW_MOTION_TRANSLATION, 5));
        vFixView();
        m_w.pPage->lastPointerX = std::numeric_limits<float>::max();
        m_w.pPage->lastPointerY = std::numeric_limits<float>::max();
        vSelectedPointWithShapeKeys({0, 4}, 2);
        const auto pointAt = standin::testing::stctGetViewerState(m_w.pProject);
        m_w.pViewer->grabFramebuffer();
        auto log = standin::testing::stctGetViewerState(m_w.pProject).vecZoomWindowLog;
        QCOMPARE(int(log.size()), 3);
        QCOMPARE(log[1].fX, pointAt.fToolX);
        QCOMPARE(log[1].fY, pointAt.fToolY);
        vMoveTo(ptTvWidget(QPointF(100, 70)));
        standin::testing::vEditViewerState(m_w.pProject, [](standin::ViewerState& v) { v.vecZoomWindowLog.clear(); });
        m_w.pViewer->grabFramebuffer();
        log = standin::testing::stctGetViewerState(m_w.pProject).vecZoomWindowLog;
        QCOMPARE(int(log.size()), 3);
        for (const auto& window : log) {
            QVERIFY2(qAbs(window.fX - 100.0f) <= 1.0f && qAbs(window.fY - 70.0f) <= 1.0f,
                qPrintable(QStringLiteral("(%1, %2)").arg(window.fX).arg(window.fY)));
        }
    }

    void selectedPointZoomWindowsAreDrawn_data()
    {
        QTest::addColumn<QString>("tab");
        QTest::newRow("Track") << "Track";
        QTest::newRow("AdjustTrack") << "AdjustTrack";
        QTest::newRow("Stabilize") << "Stabilize";
    }

    // With a control point selected between two shape keys, each tracking page draws three
    // zoom windows along the viewer's top edge, and none where the option is off.
    void selectedPointZoomWindowsAreDrawn()
    {
        QFETCH(QString, tab);
        m_w.pOpen(qstrClip(CW_MOTION_TRANSLATION, 5));
        m_w.vShowTab(tab);
        vFixView();
        vSelectedPointWithShapeKeys({0, 4}, 2);
        pGetViewOptionsManager()->showZoomWindows = false;
        const QImage without = m_w.pViewer->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
        pGetViewOptionsManager()->showZoomWindows = true;
        const QImage with = m_w.pViewer->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(with.size(), without.size());
        // The engine's windows: squares a quarter of the view wide (a third of its height at
        // most), 8 pixels from the top and apart.
        const int side = std::max(16, std::min(with.width() / 4, with.height() / 3));
        for (int window = 0; window < 3; ++window) {
            const QRect square(8 + window * (side + 8), 8, side, side);
            int changed = 0;
            for (int y = square.top(); y <= square.bottom(); ++y)
                for (int x = square.left(); x <= square.right(); ++x) {
                    const QRgb a = with.pixel(x, y);
                    const QRgb b = without.pixel(x, y);
                    changed += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b))
                            + std::abs(qBlue(a) - qBlue(b))
                        > 30;
                }
            QVERIFY2(changed > side * side / 3,
                qPrintable(QStringLiteral("window %1: %2 of %3 pixels drawn").arg(window).arg(changed).arg(side * side)));
        }
        // Past the third window the view is as it was.
        const QRect beyond(8 + 3 * (side + 8), 8, side, side);
        if (beyond.right() < with.width())
            QCOMPARE(with.copy(beyond), without.copy(beyond));
    }

    void warpedReferenceShowsOneSteadyImage_data()
    {
        QTest::addColumn<int>("model");
        QTest::addColumn<bool>("proxy");
        QTest::addColumn<double>("tolerance");
        QTest::newRow("translation") << int(CW_MOTION_TRANSLATION) << false << kdTvSteady;
        QTest::newRow("affine") << int(CW_MOTION_AFFINE) << false << kdTvSteady;
        QTest::newRow("perspective") << int(CW_MOTION_PERSPECTIVE) << false << kdTvSteady;
        // The view draws the half-size proxy, whose pixels each cover two of the frame's: the
        // warp of its coarser pixels strays further, a frame pixel's half much further still.
        QTest::newRow("perspective, half-size proxy") << int(CW_MOTION_PERSPECTIVE) << true << 1.0;
    }

    // Far from the frame the track starts on, that frame carried by a true track onto the
    // current one is the current frame again: inside the shape the view shows one steady
    // image, where the frame as it is would lie visibly elsewhere.
    void warpedReferenceShowsOneSteadyImage()
    {
        QFETCH(int, model);
        QFETCH(bool, proxy);
        QFETCH(double, tolerance);
        const int frames = 6;
        pGetViewOptionsManager()->showZoomWindows = false;
        CW_Instance project = m_w.pOpen(qstrClip(model, frames));
        if (proxy) {
            QVERIFY(bMakeHalfSizeProxy());
            pGetViewOptionsManager()->setProxyScale(1);
        }
        vFixView();
        const std::vector<QImage> plain = vecPlainFrames(frames);
        iKeyedLayer(model, frames, QPointF());
        auto* box = m_w.pPage->findChild<QCheckBox*>("chkbxViewWarpedReference");
        QVERIFY(box && box->isChecked());
        m_w.pWindow->sltSetFrame(frames - 1);
        QCOMPARE(uiGetCurrentSelectionFrameNumber(project), 0u);
        const QImage over = m_w.pViewer->grabFramebuffer();
        const std::vector<QPointF> plane = testenv::vecTrackingTruth(model, frames - 1);
        const double apart = testenv::dViewerRegionDifference(project, plain.front(), plain.back(), plane);
        const double steady = testenv::dViewerRegionDifference(project, over, plain.back(), plane);
        QVERIFY2(apart > 10.0, qPrintable(QString::number(apart)));
        QVERIFY2(steady < tolerance, qPrintable(QString::number(steady)));
    }

    void viewBoxTurnsTheOverlayOff_data()
    {
        QTest::addColumn<QString>("tab");
        QTest::newRow("Track") << "Track";
        QTest::newRow("AdjustTrack") << "AdjustTrack";
    }

    // A track that slipped shows as a doubled picture inside the shape; a click on the page's
    // View box leaves the frame alone, on both tracking pages, and a second click brings the
    // overlay back.
    void viewBoxTurnsTheOverlayOff()
    {
        QFETCH(QString, tab);
        const int frames = 4;
        pGetViewOptionsManager()->showZoomWindows = false;
        CW_Instance project = m_w.pOpen(qstrClip(CW_MOTION_AFFINE, frames));
        vFixView();
        const std::vector<QImage> plain = vecPlainFrames(frames);
        iKeyedLayer(CW_MOTION_AFFINE, frames, QPointF(3.0, -2.0));
        // AdjustTrack's search window reaches into the plane; the overlay is the question here.
        m_w.pWindow->findChild<frmAdjustTrackPage*>()
            ->findChild<QCheckBox*>("chkbxViewAutoNudgeWindow")
            ->setChecked(false);
        m_w.vShowTab(tab);
        m_w.pWindow->sltUpdateGUI(2);
        if (tab == QLatin1String("AdjustTrack")) {
            // The current point's master frame is laid over the view as well.
            auto* master = pGetCurrentControlForm()->findChild<QPushButton*>("btnSetMaster");
            QVERIFY(master && master->isEnabled());
            QTest::mouseClick(master, Qt::LeftButton);
            QCOMPARE(getCurrentReferencePointFrame(project), 0);
        }
        m_w.pWindow->sltSetFrame(frames - 1);
        const std::vector<QPointF> plane = testenv::vecTrackingTruth(CW_MOTION_AFFINE, frames - 1);
        auto* box = pCurrentPageBox();
        QVERIFY(box && box->isEnabled() && box->isChecked());
        const double doubled
            = testenv::dViewerRegionDifference(project, m_w.pViewer->grabFramebuffer(), plain.back(), plane);
        QVERIFY2(doubled > 3.0, qPrintable(QString::number(doubled)));

        QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(6, box->height() / 2));
        QVERIFY(!box->isChecked());
        QCOMPARE(testenv::dViewerRegionDifference(project, m_w.pViewer->grabFramebuffer(), plain.back(), plane), 0.0);
        // The other page shows the same choice.
        m_w.vShowTab(tab == QLatin1String("Track") ? QStringLiteral("AdjustTrack") : QStringLiteral("Track"));
        m_w.pWindow->sltUpdateGUI(2);
        QVERIFY(!pCurrentPageBox()->isChecked());
        QCOMPARE(testenv::dViewerRegionDifference(project, m_w.pViewer->grabFramebuffer(), plain.back(), plane), 0.0);

        m_w.vShowTab(tab);
        m_w.pWindow->sltUpdateGUI(2);
        QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(6, box->height() / 2));
        QVERIFY(box->isChecked());
        const double again
            = testenv::dViewerRegionDifference(project, m_w.pViewer->grabFramebuffer(), plain.back(), plane);
        QVERIFY2(std::fabs(again - doubled) < 0.5, qPrintable(QStringLiteral("%1 against %2").arg(again).arg(doubled)));
    }

    // Stepping through the clip with the transport buttons, the overlay is made anew for
    // each frame it is on: every frame shows one steady image.
    void overlayFollowsTheFrameWhenStepping()
    {
        const int frames = 6;
        pGetViewOptionsManager()->showZoomWindows = false;
        CW_Instance project = m_w.pOpen(qstrClip(CW_MOTION_PERSPECTIVE, frames));
        vFixView();
        const std::vector<QImage> plain = vecPlainFrames(frames);
        iKeyedLayer(CW_MOTION_PERSPECTIVE, frames, QPointF());
        m_w.pWindow->sltSetFrame(1);
        auto steady = [&](int frame) {
            return testenv::dViewerRegionDifference(project, m_w.pViewer->grabFramebuffer(), plain[std::size_t(frame)],
                testenv::vecTrackingTruth(CW_MOTION_PERSPECTIVE, frame));
        };
        for (int frame = 2; frame < frames; ++frame) {
            QTest::mouseClick(m_w.pWindow->btnNextFrame, Qt::LeftButton);
            QTRY_COMPARE_WITH_TIMEOUT(int(uiGetFrameNumber(project)), frame, 5000);
            const double difference = steady(frame);
            QVERIFY2(difference < kdTvSteady, qPrintable(QStringLiteral("frame %1: %2").arg(frame).arg(difference)));
        }
        QTest::mouseClick(m_w.pWindow->btnPreviousFrame, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(int(uiGetFrameNumber(project)), frames - 2, 5000);
        const double back = steady(frames - 2);
        QVERIFY2(back < kdTvSteady, qPrintable(QString::number(back)));
    }

    void failingDrawShowsItsMessage_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::newRow("selections") << "bRenderSelections";
        QTest::newRow("reference frame") << "bRenderOverlayFrame";
        QTest::newRow("zoom window") << "bRenderMousePosition";
    }

    // A drawing call that fails puts its reason over the view, in the message colour.
    void failingDrawShowsItsMessage()
    {
        QFETCH(QString, operation);
        m_w.pOpen(qstrClip(CW_MOTION_TRANSLATION, 4));
        vFixView();
        iLayerWithReferenceFrame();
        // The message goes across the middle of the view; the band around it holds none of
        // the yellow the page draws itself, however large the view is.
        const auto middle = [this] {
            const QImage grab = m_w.pViewer->grabFramebuffer();
            return iTvCount(grab.copy(0, grab.height() / 2 - 12, grab.width(), 24), &bTvYellowish);
        };
        const int plain = middle();
        standin::testing::vSetDrawFault(m_w.pProject, operation.toStdString(), "THIS OVERLAY CANNOT BE DRAWN");
        const int failed = middle();
        standin::testing::vSetDrawFault(m_w.pProject, operation.toStdString(), "");
        QVERIFY2(failed > plain + 50, qPrintable(QStringLiteral("%1 against %2").arg(failed).arg(plain)));
    }

    void pointerRecordedPerField_data()
    {
        QTest::addColumn<bool>("interlaced");
        QTest::newRow("progressive") << false;
        QTest::newRow("interlaced") << true;
    }

    // On an interlaced clip AdjustTrack keeps the pointer's y in field lines, halved; the
    // Track page keeps it as the viewer gives it.
    void pointerRecordedPerField()
    {
        QFETCH(bool, interlaced);
        m_w.pOpen(qstrClip(CW_MOTION_TRANSLATION, 3));
        vSetClipFormat(interlaced);
        m_w.pWindow->sltUpdateGUI(2);
        vFixView();
        m_w.pViewer->setMouseTracking(true);
        const QPoint at = ptTvWidget(QPointF(100, 70));
        vMoveTo(at);
        const float trackX = m_w.pPage->lastPointerX;
        const float trackY = m_w.pPage->lastPointerY;
        QVERIFY(trackY > 1.0f && trackY < 1000.0f);

        auto* adjust = m_w.pWindow->findChild<frmAdjustTrackPage*>();
        QVERIFY(adjust);
        m_w.vShowTab(QStringLiteral("AdjustTrack"));
        QCOMPARE(pGetCurrentControlForm(), static_cast<CWKControlForm*>(adjust));
        vFixView();
        vMoveTo(at);
        QCOMPARE(adjust->lastPointerX, trackX);
        QCOMPARE(adjust->lastPointerY, interlaced ? trackY / 2.0f : trackY);
    }
};

PLINTRA_TEST_MAIN(TstTrackViewer)
#include "tst_trackviewer.moc"
