// The AdjustTrack page in the real main window over a generated plane with known corners:
// entering it makes one point per surface corner once, and a refresh never makes them again;
// the corner buttons, Next, New Ref, Delete, Reset, the nudges, Set Master and Auto as the
// user clicks them, each one undo step; the key map; the auto-nudge settings bound to the
// current point; the overlay's points and zoom windows as they are drawn.
#include <algorithm>
#include "ProjectFixtures.h"
#include "TestEnvironment.h"
#include "TrackPageFixture.h"

#include "Vosk.h"
#include "app/ShellAccessors.h"
#include "pages/tracking/frmAdjustTrackPage.h"
#include "standin/model/LayerGeometry.h"
#include "viewer/ViewOptionsManager.h"
#include "widgets/CWKLineEditInt.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWindow>
#include <cmath>

namespace {

namespace sit = standin::testing;

constexpr int kiAtFrames = 5;

int iAtPointCount(CW_Instance project, int layer)
{
    const auto points = sit::stctGetReferencePoints(project, layer);
    int count = 0;
    for (const auto& corner : points.aCorners)
        count += int(corner.size());
    return count;
}

// The surface's colour as drawn over the frame.
bool bAtPurplish(QRgb p)
{
    return qRed(p) > 120 && qGreen(p) < 110 && qBlue(p) > 200;
}

// The selected layer's colour (the current point), and the unselected one's (the others).
bool bAtYellowish(QRgb p)
{
    return qRed(p) > 180 && qGreen(p) > 180 && qBlue(p) < 90;
}

bool bAtCyanish(QRgb p)
{
    return qRed(p) < 90 && qGreen(p) > 150 && qBlue(p) > 200;
}

// Pixels of a colour in a square around a point of the widget.
int iAtCount(const QImage& image, const QPoint& centre, int half, bool (*test)(QRgb))
{
    int count = 0;
    for (int y = centre.y() - half; y <= centre.y() + half; ++y)
        for (int x = centre.x() - half; x <= centre.x() + half; ++x)
            count += image.rect().contains(x, y) && test(image.pixel(x, y)) ? 1 : 0;
    return count;
}

} // namespace

class TstAdjustTrackPage : public QObject {
    Q_OBJECT

private:
    TrackPageWindow m_w;
    QTemporaryDir m_dir;
    frmAdjustTrackPage* m_pPage = nullptr;
    int m_iLayer = 0;
    // Answers every dialog and box of a test, so that none waits for a user; a box that no
    // test asked for fails the test.
    std::unique_ptr<testenv::DialogDriver> m_pDriver;

    template <typename T> T* pChild(const char* name) { return m_pPage->findChild<T*>(QLatin1String(name)); }

    QString qstrClip(int model)
    {
        const QString folder = QDir(m_dir.path()).filePath(QStringLiteral("model%1").arg(model));
        const QString first = QDir(folder).filePath(QStringLiteral("plane.1001.png"));
        return QFileInfo::exists(first) ? first : testenv::qstrWriteTrackingClip(folder, model, kiAtFrames);
    }

    // A track that does not follow the plane: Manual Track keys the shape where it was drawn
    // at every frame (a motion model short of the plane's stops where it cannot follow).
    static constexpr int kiHeld = -1;

    // From the Track page: a project of the clip shown from frame 1001, a layer drawn on the
    // plane at frame 0 and tracked to the end with the motion model (or kiHeld), frame 0 current.
    CW_Instance pOpenTracked(int clipModel, int trackModel)
    {
        m_w.vShowTab(QStringLiteral("Track"));
        CW_Instance project = m_w.pOpen(qstrClip(clipModel));
        CW_BaseClipInfo info = *pcstctGetBaseClipInfo(project, 1);
        info.iFrameOffset = 1001;
        sit::vRegisterClip(project, 1, info);
        m_iLayer = testenv::iDrawTrackingLayer(project, testenv::vecTrackingTruth(clipModel, 0));
        if (trackModel == kiHeld) {
            pGetTrackingParameters(project, m_iLayer)->pManualTrack->setStaticValue(true);
        } else {
            Vosk::CompositeCommand command;
            pGetTrackingParameters(project, m_iLayer)->pMotionModel->setStaticValue(trackModel, &command);
            bMakeParameterChange(project, command, nullptr, 1.0f, true);
        }
        bUpdateLayerFrameToCurrentFrame(project);
        for (unsigned int k = 0; k + 1 < unsigned(kiAtFrames); ++k) {
            bTrackSelectionToNextFrame(project);
            bMakeFrameCurrent(project, k + 1);
        }
        // A click beside the plane lets go of the corner the drawing dragged last.
        trackclip::vPress(project, QPointF(2, 2));
        trackclip::vRelease(project, QPointF(2, 2));
        vGoTo(0);
        return project;
    }

    void vGoTo(int frame)
    {
        bMakeFrameCurrent(m_w.pProject, unsigned(frame));
        m_w.pWindow->sltSetFrame(frame);
        m_w.pWindow->sltUpdateGUI(2);
        QCoreApplication::processEvents();
    }

    void vEnter()
    {
        m_w.vShowTab(QStringLiteral("AdjustTrack"));
        QCoreApplication::processEvents();
    }

    void vClick(const char* button)
    {
        auto* widget = pChild<QAbstractButton>(button);
        QVERIFY2(widget && widget->isVisible() && widget->isEnabled(), button);
        QTest::mouseClick(widget, Qt::LeftButton);
        QCoreApplication::processEvents();
    }

    void vClickUndo()
    {
        QVERIFY(m_w.pWindow->actEditUndo->isEnabled());
        m_w.pWindow->actEditUndo->trigger();
        QCoreApplication::processEvents();
    }

    // A key pressed on the keyboard, delivered to the main window's native window as the
    // windowing system does, shortcuts first.
    void vPressKey(Qt::Key key)
    {
        m_w.pWindow->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_w.pWindow));
        QTest::keyClick(m_w.pWindow->windowHandle(), key);
        QCoreApplication::processEvents();
    }

    // The view at a zoom around an image point, which lands at the viewer's centre.
    void vViewAround(const QPointF& at, float zoom)
    {
        vResizeWindow(m_w.pProject, m_w.pViewer->width(), m_w.pViewer->height());
        vSetZoom(m_w.pProject, zoom);
        vSetOrigin(m_w.pProject, float(m_w.pViewer->width() / 2.0 - at.x() * zoom),
            float(m_w.pViewer->height() / 2.0 - at.y() * zoom));
    }

    // The mean column of the surface's colour in rows just below the viewer's centre, where
    // only the surface's left edge runs when the upper-left corner sits at the centre.
    double dLeftEdgeColumn(const QImage& image)
    {
        const int cx = image.width() / 2;
        const int cy = image.height() / 2;
        double sum = 0.0;
        int count = 0;
        for (int y = cy + 20; y < cy + 60; ++y)
            for (int x = cx - 30; x < cx + 30; ++x)
                if (bAtPurplish(image.pixel(x, y))) {
                    sum += x;
                    ++count;
                }
        return count > 0 ? sum / count : -1e9;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(m_w.bMake());
        m_pPage = m_w.pWindow->findChild<frmAdjustTrackPage*>();
        QVERIFY(m_pPage);
    }

    void init() { m_pDriver = std::make_unique<testenv::DialogDriver>(); }

    void cleanup()
    {
        const QStringList unexpected = m_pDriver->qslMessages();
        m_pDriver.reset();
        pGetViewOptionsManager()->showZoomWindows = true;
        pGetViewOptionsManager()->setShowSurface(false);
        // The page lives on from test to test: its View switches start on in each.
        for (const char* box : {"chkbxViewInactiveTraces", "chkbxViewUnselectedTraces", "chkbxViewAutoNudgeWindow"})
            pChild<QCheckBox>(box)->setChecked(true);
        m_w.vShowTab(QStringLiteral("Track"));
        m_w.vClose();
        QVERIFY2(unexpected.isEmpty(), qPrintable(unexpected.join('\n')));
    }

    void cleanupTestCase() { m_w.vDestroy(); }

    // Entering the page puts one point on each surface corner, as one undo step, once: a
    // refresh neither makes them again nor resets the current point, and an Undo of their
    // making is not undone by the refresh that follows it.
    void enteringMakesTheCornerPointsOnce()
    {
        CW_Instance project = pOpenTracked(CW_MOTION_AFFINE, CW_MOTION_AFFINE);
        const std::size_t steps = sit::vecGetUndoSteps(project).size();
        vEnter();
        QCOMPARE(iAtPointCount(project, m_iLayer), 4);
        for (const int corner : {0, 1, 2, 3})
            QVERIFY(testenv::dApart(testenv::ptReferencePoint(project, corner, 0, 0), testenv::ptSurfaceCorner(project, m_iLayer, 0, corner)) < 1e-3);
        QCOMPARE(sit::vecGetUndoSteps(project).size(), steps + 1);
        QCOMPARE(sit::vecGetUndoSteps(project).back(), std::string("CreateReferencePoints"));
        QCOMPARE(getCurrentReferencePointID(project), int(CW_CORNER_LOWER_LEFT));

        vClick("btnUpperRightReferencePoint");
        QCOMPARE(getCurrentReferencePointID(project), int(CW_CORNER_UPPER_RIGHT));
        for (int i = 0; i < 3; ++i)
            m_w.pWindow->sltUpdateGUI(2);
        m_w.vShowTab(QStringLiteral("Track"));
        vEnter();
        QCOMPARE(iAtPointCount(project, m_iLayer), 4);
        QCOMPARE(sit::vecGetUndoSteps(project).size(), steps + 1);
        QCOMPARE(getCurrentReferencePointID(project), int(CW_CORNER_UPPER_RIGHT));

        vClickUndo();
        QCOMPARE(iAtPointCount(project, m_iLayer), 0);
        m_w.pWindow->sltUpdateGUI(2);
        QCOMPARE(iAtPointCount(project, m_iLayer), 0);
        QVERIFY(m_w.pWindow->actEditRedo->isEnabled());
        // Without points only Reset makes them.
        QVERIFY(!pChild<QAbstractButton>("btnNextReferencePoint")->isEnabled());
        QVERIFY(pChild<QAbstractButton>("btnResetReferencePoints")->isEnabled());
        m_w.pWindow->actEditRedo->trigger();
        QCOMPARE(iAtPointCount(project, m_iLayer), 4);
    }

    // Delete (the key or the button) removes the current point as an undo step of its own;
    // a corner whose only point went stays without one through refreshes, its button off;
    // Undo gives it back.
    void deletedCornerPointStaysDeleted()
    {
        CW_Instance project = pOpenTracked(CW_MOTION_AFFINE, CW_MOTION_AFFINE);
        vEnter();
        vClick("btnUpperLeftReferencePoint");
        auto* focus = pChild<QPushButton>("btnSetMasterAll");
        focus->setFocus(Qt::OtherFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), focus);
        QSignalSpy switchedOff(m_w.pWindow->actSwitchPointsOff, &QAction::triggered);
        vPressKey(Qt::Key_Delete);
        QCOMPARE(sit::vecGetUndoSteps(project).back(), std::string("DeleteReferencePoint"));
        // The main window's Delete (switch points off) is not what the key did here.
        QCOMPARE(switchedOff.size(), 0);
        QCOMPARE(sit::stctGetReferencePoints(project, m_iLayer).aCorners[CW_CORNER_UPPER_LEFT].size(), std::size_t(0));
        m_w.pWindow->sltUpdateGUI(2);
        m_w.vShowTab(QStringLiteral("Track"));
        vEnter();
        QCOMPARE(sit::stctGetReferencePoints(project, m_iLayer).aCorners[CW_CORNER_UPPER_LEFT].size(), std::size_t(0));
        QVERIFY(!pChild<QAbstractButton>("btnUpperLeftReferencePoint")->isEnabled());
        QVERIFY(pChild<QAbstractButton>("btnUpperRightReferencePoint")->isEnabled());
        // No current point now: Backspace does nothing, and the point commands are off.
        QCOMPARE(getCurrentReferencePointID(project), -1);
        QVERIFY(!pChild<QAbstractButton>("btnDeleteReferencePoint")->isEnabled());
        const std::size_t steps = sit::vecGetUndoSteps(project).size();
        vPressKey(Qt::Key_Backspace);
        QCOMPARE(sit::vecGetUndoSteps(project).size(), steps);

        vClickUndo();
        QCOMPARE(sit::stctGetReferencePoints(project, m_iLayer).aCorners[CW_CORNER_UPPER_LEFT].size(), std::size_t(1));
        QVERIFY(pChild<QAbstractButton>("btnUpperLeftReferencePoint")->isEnabled());
        vClick("btnLowerRightReferencePoint");
        vClick("btnDeleteReferencePoint");
        QCOMPARE(sit::stctGetReferencePoints(project, m_iLayer).aCorners[CW_CORNER_LOWER_RIGHT].size(), std::size_t(0));
    }

    // Only corners with points can be chosen; the current corner's button is the checked one.
    void cornerButtonsShowTheCurrentPoint()
    {
        CW_Instance project = pOpenTracked(CW_MOTION_AFFINE, CW_MOTION_AFFINE);
        vEnter();
        const char* const buttons[4] = {"btnLowerLeftReferencePoint", "btnLowerRightReferencePoint",
            "btnUpperLeftReferencePoint", "btnUpperRightReferencePoint"};
        for (const int corner : {CW_CORNER_UPPER_LEFT, CW_CORNER_LOWER_RIGHT, CW_CORNER_UPPER_RIGHT,
                 CW_CORNER_LOWER_LEFT}) {
            vClick(buttons[corner]);
            QCOMPARE(getCurrentReferencePointID(project), corner);
            for (int c = 0; c < 4; ++c)
                QCOMPARE(pChild<QAbstractButton>(buttons[c])->isChecked(), c == corner);
        }
        // The icons are the corners' own pictures.
        const QImage icon = pChild<QAbstractButton>(buttons[CW_CORNER_UPPER_LEFT])->icon().pixmap(16).toImage();
        QVERIFY(!icon.isNull());
        QCOMPARE(icon.convertToFormat(QImage::Format_ARGB32),
            QImage(QStringLiteral(":/Resources/UpperLeftCorner.png")).convertToFormat(QImage::Format_ARGB32));
    }

    // Next runs lower left, upper left, upper right, lower right and round again, passing
    // corners without a point active at the frame.
    void nextCyclesTheCorners()
    {
        CW_Instance project = pOpenTracked(CW_MOTION_AFFINE, CW_MOTION_AFFINE);
        vEnter();
        QCOMPARE(getCurrentReferencePointID(project), int(CW_CORNER_LOWER_LEFT));
        for (const int corner : {CW_CORNER_UPPER_LEFT, CW_CORNER_UPPER_RIGHT, CW_CORNER_LOWER_RIGHT,
                 CW_CORNER_LOWER_LEFT, CW_CORNER_UPPER_LEFT}) {
            vClick("btnNextReferencePoint");
            QCOMPARE(getCurrentReferencePointID(project), corner);
        }
        vClick("btnUpperRightReferencePoint");
        vClick("btnDeleteReferencePoint");
        vClick("btnUpperLeftReferencePoint");
        vClick("btnNextReferencePoint");
        QCOMPARE(getCurrentReferencePointID(project), int(CW_CORNER_LOWER_RIGHT));
    }

    void newReferencePoint_data()
    {
        QTest::addColumn<bool>("forwards");
        QTest::addColumn<QString>("step");
        QTest::addColumn<QList<int>>("active");
        QTest::newRow("forwards") << true << "NewReferencePointForwards" << QList<int> {0, 0, 1, 1, 1};
        QTest::newRow("backwards") << false << "NewReferencePointBackwards" << QList<int> {1, 1, 1, 0, 0};
    }

    // New Ref puts a point 10 pixels right of and below the current one, for later (or
    // earlier) frames from this one, and makes it current, as one undo step named for it.
    void newReferencePoint()
    {
        QFETCH(bool, forwards);
        QFETCH(QString, step);
        QFETCH(QList<int>, active);
        CW_Instance project = pOpenTracked(CW_MOTION_AFFINE, CW_MOTION_AFFINE);
        vEnter();
        vGoTo(2);
        vClick("btnUpperRightReferencePoint");
        const QPointF from = testenv::ptReferencePoint(project, CW_CORNER_UPPER_RIGHT, 0, 2);
        vClick(forwards ? "btnNewReferencePointForwards" : "btnNewReferencePointBackwards");
        QCOMPARE(QString::fromStdString(sit::vecGetUndoSteps(project).back()), step);
        QCOMPARE(getCurrentReferencePointID(project), int(CW_CORNER_UPPER_RIGHT));
        QCOMPARE(getCurrentReferencePointOffsetID(project), 1);
        QVERIFY(testenv::dApart(testenv::ptReferencePoint(project, CW_CORNER_UPPER_RIGHT, 1, 2), from + QPointF(10, 10)) < 1e-3);
        for (int frame = 0; frame < kiAtFrames; ++frame)
            QCOMPARE(getActiveReferencePoint(project, unsigned(frame), CW_CORNER_UPPER_RIGHT), active[frame]);
        QVERIFY(pChild<QAbstractButton>("btnUpperRightReferencePoint")->isChecked());
        vClickUndo();
        QCOMPARE(sit::stctGetReferencePoints(project, m_iLayer).aCorners[CW_CORNER_UPPER_RIGHT].size(), std::size_t(1));
    }

    // The first new point clears the master frames of the points there are, all four
    // corners' however many each has, in its own undo step, with no corner that does not
    // exist ever named (which the engine would refuse with a message).
    void firstNewPointClearsTheMastersThereAre()
    {
        CW_Instance project = pOpenTracked(CW_MOTION_AFFINE, CW_MOTION_AFFINE);
        vEnter();
        vGoTo(1);
        vClick("btnUpperLeftReferencePoint");
        vClick("btnNewReferencePointForwards");
        QCOMPARE(sit::vecGetUndoSteps(project).back(), std::string("NewReferencePointForwards"));
        vGoTo(3);
        for (const char* corner : {"btnUpperLeftReferencePoint", "btnUpperRightReferencePoint", "btnLowerRightReferencePoint"}) {
            vClick(corner);
            vClick("btnSetMaster");
        }
        QCOMPARE(getReferencePointFrame(project, CW_CORNER_LOWER_LEFT, 0), -1);
        QCOMPARE(getReferencePointFrame(project, CW_CORNER_UPPER_LEFT, 1), 3);
        vClick("btnNewReferencePointBackwards");
        QCOMPARE(sit::vecGetUndoSteps(project).back(), std::string("NewReferencePointBackwards"));
        const auto points = sit::stctGetReferencePoints(project, m_iLayer);
        for (const auto& corner : points.aCorners)
            for (const auto& point : corner)
                QCOMPARE(point.iMasterFrame, -1);
        QCOMPARE(points.aCorners[CW_CORNER_LOWER_RIGHT].size(), std::size_t(2));
        // Undo gives the masters back with the point.
        vClickUndo();
        QCOMPARE(getReferencePointFrame(project, CW_CORNER_UPPER_LEFT, 1), 3);
    }

    // A current point not in use at the frame gives New Ref the surface's corner to start
    // from, never its own missing position.
    void newPointFromAnUnusedOneStartsOnTheSurface()
    {
        CW_Instance project = pOpenTracked(CW_MOTION_AFFINE, CW_MOTION_AFFINE);
        vEnter();
        vGoTo(3);
        vClick("btnLowerRightReferencePoint");
        vClick("btnNewReferencePointForwards");
        QCOMPARE(getCurrentReferencePointOffsetID(project), 1);
        vGoTo(1);
        bool valid = true;
        testenv::ptReferencePoint(project, CW_CORNER_LOWER_RIGHT, 1, 1, &valid);
        QVERIFY(!valid);
        QCOMPARE(getCurrentReferencePointOffsetID(project), 1);
        vClick("btnNewReferencePointBackwards");
        QCOMPARE(getCurrentReferencePointOffsetID(project), 2);
        const QPointF at = testenv::ptReferencePoint(project, CW_CORNER_LOWER_RIGHT, 2, 1, &valid);
        QVERIFY(valid);
        QVERIFY2(testenv::dApart(at, testenv::ptSurfaceCorner(project, m_iLayer, 1, CW_CORNER_LOWER_RIGHT)) < 1e-3,
            qPrintable(QStringLiteral("%1,%2").arg(at.x()).arg(at.y())));
    }

    void nudges_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<double>("dx");
        QTest::addColumn<double>("dy");
        QTest::newRow("up") << "btnNudgeUp" << 0.0 << -0.1;
        QTest::newRow("down") << "btnNudgeDown" << 0.0 << 0.1;
        QTest::newRow("left") << "btnNudgeLeft" << -0.1 << 0.0;
        QTest::newRow("right") << "btnNudgeRight" << 0.1 << 0.0;
    }

    // Each nudge moves the current point by a tenth of a pixel on the screen's axes, keys it
    // at the frame as one "AddKeyframe" step, and the surface's corner follows it.
    void nudges()
    {
        QFETCH(QString, button);
        QFETCH(double, dx);
        QFETCH(double, dy);
        CW_Instance project = pOpenTracked(CW_MOTION_AFFINE, CW_MOTION_AFFINE);
        vEnter();
        vGoTo(2);
        vClick("btnUpperLeftReferencePoint");
        const QPointF point = testenv::ptReferencePoint(project, CW_CORNER_UPPER_LEFT, 0, 2);
        const QPointF corner = testenv::ptSurfaceCorner(project, m_iLayer, 2, CW_CORNER_UPPER_LEFT);
        const std::size_t steps = sit::vecGetUndoSteps(project).size();
        vClick(qPrintable(button));
        QCOMPARE(sit::vecGetUndoSteps(project).size(), steps + 1);
        QCOMPARE(sit::vecGetUndoSteps(project).back(), std::string("AddKeyframe"));
        QVERIFY(testenv::dApart(testenv::ptReferencePoint(project, CW_CORNER_UPPER_LEFT, 0, 2), point + QPointF(dx, dy)) < 1e-4);
        QVERIFY(testenv::dApart(testenv::ptSurfaceCorner(project, m_iLayer, 2, CW_CORNER_UPPER_LEFT), corner + QPointF(dx, dy)) < 1e-4);
        vClickUndo();
        QVERIFY(testenv::dApart(testenv::ptSurfaceCorner(project, m_iLayer, 2, CW_CORNER_UPPER_LEFT), corner) < 1e-9);
    }

    // What the user sees of a nudge: seen close up, the surface's left edge at the upper-left
    // corner moves right by the nudge's tenth of a pixel times the zoom.
    void nudgeMovesTheDrawnSurface()
    {
        CW_Instance project = pOpenTracked(CW_MOTION_AFFINE, CW_MOTION_AFFINE);
        pGetViewOptionsManager()->showZoomWindows = false;
        pGetViewOptionsManager()->setShowSurface(true);
        vEnter();
        vGoTo(2);
        vClick("btnUpperLeftReferencePoint");
        const float zoom = 40.0f;
        vViewAround(testenv::ptSurfaceCorner(project, m_iLayer, 2, CW_CORNER_UPPER_LEFT), zoom);
        const double before = dLeftEdgeColumn(m_w.pViewer->grabFramebuffer());
        QVERIFY2(before > 0, "the surface's edge is not drawn");
        vClick("btnNudgeRight");
        // The nudge made a redraw; the view stays where it was.
        const double after = dLeftEdgeColumn(m_w.pViewer->grabFramebuffer());
        QVERIFY2(std::fabs(after - before - 0.1 * zoom) < 1.5,
            qPrintable(QStringLiteral("%1 -> %2").arg(before).arg(after)));
    }

    void draggingAPoint_data()
    {
        QTest::addColumn<QPointF>("grab");
        QTest::addColumn<bool>("moves");
        // Where the press lands from the point, in image pixels; the pointer picks within 8
        // screen pixels, 4 image pixels at zoom 2.
        QTest::newRow("on the point") << QPointF(0, 0) << true;
        QTest::newRow("within the pick distance") << QPointF(2.5, -2) << true;
        QTest::newRow("beyond the pick distance") << QPointF(4.5, 3) << false;
    }

    // With the pointer, a press near a point active at the frame takes it, and the drag keys
    // it there as far from where it was as the pointer went, in one "SetParameter" step that
    // one Undo takes back; a press further away moves no point.
    void draggingAPoint()
    {
        QFETCH(QPointF, grab);
        QFETCH(bool, moves);
        CW_Instance project = pOpenTracked(CW_MOTION_AFFINE, CW_MOTION_AFFINE);
        pGetViewOptionsManager()->showZoomWindows = false;
        vEnter();
        vGoTo(2);
        QVERIFY(m_w.pWindow->actPointerTool->isChecked());
        QCOMPARE(getCurrentReferencePointID(project), int(CW_CORNER_LOWER_LEFT));
        const int corner = CW_CORNER_UPPER_RIGHT;
        const QPointF from = testenv::ptReferencePoint(project, corner, 0, 2);
        // Whole screen pixels land on image points a half pixel apart.
        const float zoom = 2.0f;
        const int originX = int(std::lround(m_w.pViewer->width() / 2.0 - from.x() * zoom));
        const int originY = int(std::lround(m_w.pViewer->height() / 2.0 - from.y() * zoom));
        vResizeWindow(project, m_w.pViewer->width(), m_w.pViewer->height());
        vSetZoom(project, zoom);
        vSetOrigin(project, float(originX), float(originY));
        auto onScreen = [&](const QPointF& at) {
            return QPoint(int(std::lround(at.x() * zoom + originX)), int(std::lround(at.y() * zoom + originY)));
        };
        const auto pointsBefore = sit::stctGetReferencePoints(project, m_iLayer);
        const auto geometryBefore = sit::stctGetLayerGeometry(project, m_iLayer);
        const std::size_t steps = sit::vecGetUndoSteps(project).size();

        const QPoint press = onScreen(from + grab);
        const QPoint step(24, -14);
        QTest::mousePress(m_w.pViewer, Qt::LeftButton, Qt::NoModifier, press);
        for (int i = 1; i <= 4; ++i) {
            const QPointF at = press + step * i / 4;
            QMouseEvent move(
                QEvent::MouseMove, at, m_w.pViewer->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(m_w.pViewer, &move);
        }
        QTest::mouseRelease(m_w.pViewer, Qt::LeftButton, Qt::NoModifier, press + step);
        QCoreApplication::processEvents();

        if (!moves) {
            QVERIFY(sit::stctGetReferencePoints(project, m_iLayer) == pointsBefore);
            QVERIFY(sit::stctGetLayerGeometry(project, m_iLayer).mapSurfaceKeys == geometryBefore.mapSurfaceKeys);
            QCOMPARE(sit::vecGetUndoSteps(project).size(), steps);
            return;
        }
        // 24 and -14 screen pixels are 12 and -7 image pixels.
        const QPointF moved = testenv::ptReferencePoint(project, corner, 0, 2);
        QVERIFY2(testenv::dApart(moved, from + QPointF(12, -7)) < 1e-4,
            qPrintable(QStringLiteral("(%1, %2)").arg(moved.x()).arg(moved.y())));
        QVERIFY(sit::stctGetReferencePoints(project, m_iLayer).aCorners[corner][0].mapKeys.count(2) == 1);
        QCOMPARE(getCurrentReferencePointID(project), corner);
        QVERIFY(pChild<QAbstractButton>("btnUpperRightReferencePoint")->isChecked());
        // The surface follows the point at that frame.
        QVERIFY(testenv::dApart(testenv::ptSurfaceCorner(project, m_iLayer, 2, corner), from + QPointF(12, -7)) < 1e-3);
        QCOMPARE(sit::vecGetUndoSteps(project).size(), steps + 1);
        QCOMPARE(sit::vecGetUndoSteps(project).back(), std::string("SetParameter"));
        vClickUndo();
        QVERIFY(testenv::dApart(testenv::ptReferencePoint(project, corner, 0, 2), from) < 1e-9);
        QVERIFY(sit::stctGetLayerGeometry(project, m_iLayer).mapSurfaceKeys == geometryBefore.mapSurfaceKeys);
    }

    // Set Master keys the current point at the frame as its master frame, in one step;
    // again on the same frame changes nothing and leaves no step; Set Master All sets the
    // four active points.
    void setMasterFrames()
    {
        CW_Instance project = pOpenTracked(CW_MOTION_AFFINE, CW_MOTION_AFFINE);
        vEnter();
        vGoTo(3);
        vClick("btnLowerRightReferencePoint");
        vClick("btnSetMaster");
        QCOMPARE(sit::vecGetUndoSteps(project).back(), std::string("btnSetMaster_clicked"));
        QCOMPARE(getReferencePointFrame(project, CW_CORNER_LOWER_RIGHT, 0), 3);
        QCOMPARE(getReferencePointFrame(project, CW_CORNER_UPPER_LEFT, 0), -1);
        const std::size_t steps = sit::vecGetUndoSteps(project).size();
        vClick("btnSetMaster");
        QCOMPARE(sit::vecGetUndoSteps(project).size(), steps);
        vGoTo(1);
        vClick("btnSetMasterAll");
        QCOMPARE(sit::vecGetUndoSteps(project).size(), steps + 1);
        for (const int corner : {0, 1, 2, 3})
            QCOMPARE(getReferencePointFrame(project, corner, 0), 1);
    }

    // Reset drops every point and puts one on each surface corner again, as one step.
    void resetMakesTheCornerPointsAgain()
    {
        CW_Instance project = pOpenTracked(CW_MOTION_AFFINE, CW_MOTION_AFFINE);
        vEnter();
        vGoTo(2);
        vClick("btnUpperLeftReferencePoint");
        vClick("btnNewReferencePointForwards");
        vClick("btnDeleteReferencePoint");
        vClick("btnUpperLeftReferencePoint");
        vClick("btnDeleteReferencePoint");
        QCOMPARE(iAtPointCount(project, m_iLayer), 3);
        const std::size_t steps = sit::vecGetUndoSteps(project).size();
        vClick("btnResetReferencePoints");
        QCOMPARE(sit::vecGetUndoSteps(project).size(), steps + 1);
        QCOMPARE(sit::vecGetUndoSteps(project).back(), std::string("AddKeyframe"));
        QCOMPARE(iAtPointCount(project, m_iLayer), 4);
        for (const int corner : {0, 1, 2, 3})
            QVERIFY(testenv::dApart(testenv::ptReferencePoint(project, corner, 0, 2), testenv::ptSurfaceCorner(project, m_iLayer, 2, corner)) < 1e-3);
        QCOMPARE(getCurrentReferencePointID(project), int(CW_CORNER_LOWER_LEFT));
        vClickUndo();
        QCOMPARE(iAtPointCount(project, m_iLayer), 3);
    }

    void keys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("clicked");
        QTest::newRow("O") << int(Qt::Key_O) << "O" << "btnExportTrackingData";
        QTest::newRow("j: New Ref, not the import") << int(Qt::Key_J) << "j" << "btnNewReferencePointForwards";
        QTest::newRow("l") << int(Qt::Key_L) << "l" << "btnNewReferencePointBackwards";
        QTest::newRow("n") << int(Qt::Key_N) << "n" << "btnNextReferencePoint";
        QTest::newRow("d") << int(Qt::Key_D) << "d" << "btnDeleteReferencePoint";
        QTest::newRow("R") << int(Qt::Key_R) << "R" << "btnResetReferencePoints";
        QTest::newRow("m") << int(Qt::Key_M) << "m" << "btnSetMaster";
        QTest::newRow("M") << int(Qt::Key_M) << "M" << "btnSetMasterAll";
        QTest::newRow("t") << int(Qt::Key_T) << "t" << "btnNudgeUp";
        QTest::newRow("b") << int(Qt::Key_B) << "b" << "btnNudgeDown";
        QTest::newRow("f") << int(Qt::Key_F) << "f" << "btnNudgeLeft";
        QTest::newRow("h") << int(Qt::Key_H) << "h" << "btnNudgeRight";
        QTest::newRow("g") << int(Qt::Key_G) << "g" << "btnOptimizePosition";
        QTest::newRow("P") << int(Qt::Key_P) << "P" << "chkbxViewInactiveTraces";
        QTest::newRow("u") << int(Qt::Key_U) << "u" << "chkbxViewUnselectedTraces";
        QTest::newRow("a") << int(Qt::Key_A) << "a" << "chkbxViewAutoNudgeWindow";
        QTest::newRow("x: nothing") << int(Qt::Key_X) << "x" << "";
    }

    // The page's keys press their controls, and only those; Import Tracking Data has none.
    void keys()
    {
        QFETCH(int, key);
        QFETCH(QString, text);
        QFETCH(QString, clicked);
        pOpenTracked(CW_MOTION_AFFINE, CW_MOTION_AFFINE);
        vEnter();
        vGoTo(2);
        QCOMPARE(int(m_pPage->mapGetKeyMappings().size()), 16);
        QList<QAbstractButton*> buttons = m_pPage->findChildren<QAbstractButton*>();
        std::vector<std::unique_ptr<QSignalSpy>> spies;
        for (QAbstractButton* button : buttons)
            spies.push_back(std::make_unique<QSignalSpy>(button, &QAbstractButton::clicked));
        m_w.pWindow->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_w.pWindow));
        auto* focus = pChild<QPushButton>("btnSetMasterAll");
        focus->setFocus(Qt::OtherFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), focus);
        QTest::sendKeyEvent(QTest::Click, focus, Qt::Key(key), text,
            text.at(0).isUpper() ? Qt::ShiftModifier : Qt::NoModifier);
        QAbstractButton* target = clicked.isEmpty() ? nullptr : pChild<QAbstractButton>(qPrintable(clicked));
        if (target)
            QTRY_COMPARE(spies[std::size_t(buttons.indexOf(target))]->size(), 1);
        QTest::qWait(150);
        for (int i = 0; i < buttons.size(); ++i)
            QCOMPARE(spies[std::size_t(i)]->size(), buttons[i] == target ? 1 : 0);
        // Auto-nudge may refuse a point this card's corner cannot place within a pixel; what
        // is tested here is that "g" asks for it, so its refusal is the one message allowed.
        if (clicked == QLatin1String("btnOptimizePosition"))
            m_pDriver->seen.erase(std::remove_if(m_pDriver->seen.begin(), m_pDriver->seen.end(),
                                      [](const testenv::SeenDialog& dialog) {
                                          return dialog.qstrText.contains(QLatin1String("was not auto-nudged"));
                                      }),
                m_pDriver->seen.end());
        // The export's dialog was closed unused.
        QCOMPARE(m_pDriver->seen.size(), clicked == QLatin1String("btnExportTrackingData") ? 1 : 0);
        m_pDriver->seen.clear();
    }

    // F2, which the map does not hold, brings back the plain first clip (no matte view, no
    // alpha) and deletes nothing.
    void f2ShowsTheFirstClipPlain()
    {
        CW_Instance project = pOpenTracked(CW_MOTION_AFFINE, CW_MOTION_AFFINE);
        vEnter();
        sit::vRegisterClip(project, 2, *pcstctGetBaseClipInfo(project, 1));
        sit::vSetClipListing(project, 2, QStringLiteral("copy"), *pcstctGetClipInfo(project, 1), 1);
        ViewOptionsManager* view = pGetViewOptionsManager();
        view->setClipToDisplay(2, true);
        view->setMatteViewState(1);
        view->showAlpha = true;
        QCOMPARE(eGetClipIDToDisplay(project), CW_CLIP_ID(2));
        const std::size_t steps = sit::vecGetUndoSteps(project).size();
        auto* focus = pChild<QPushButton>("btnSetMasterAll");
        focus->setFocus(Qt::OtherFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), focus);
        vPressKey(Qt::Key_F2);
        QCOMPARE(eGetClipIDToDisplay(project), CW_CLIP_ID(1));
        QCOMPARE(view->matteViewState, 0);
        QVERIFY(!view->showAlpha);
        QCOMPARE(sit::vecGetUndoSteps(project).size(), steps);
        QCOMPARE(iAtPointCount(project, m_iLayer), 4);
    }

    // The four edits show and change the current point's auto-nudge settings: the Search
    // Region starts at 15; a typed value goes to that point alone, as one undo step.
    void settingsFollowTheCurrentPoint()
    {
        CW_Instance project = pOpenTracked(CW_MOTION_AFFINE, CW_MOTION_AFFINE);
        vEnter();
        auto* searchX = pChild<CWKLineEditInt>("iedtSearchRegionX");
        auto* motionY = pChild<CWKLineEditInt>("iedtMaxMotionY");
        QCOMPARE(searchX->text(), QStringLiteral("15"));
        QCOMPARE(motionY->text(), QStringLiteral("20"));
        vClick("btnUpperRightReferencePoint");
        const std::size_t steps = sit::vecGetUndoSteps(project).size();
        searchX->setFocus(Qt::OtherFocusReason);
        searchX->selectAll();
        QTest::keyClicks(searchX, QStringLiteral("37"));
        QTest::keyClick(searchX, Qt::Key_Return);
        QCoreApplication::processEvents();
        QCOMPARE(sit::vecGetUndoSteps(project).size(), steps + 1);
        const auto* set = pGetAdjustTrackParameters(project, m_iLayer);
        QCOMPARE(set->pGetPointParameters(CW_CORNER_UPPER_RIGHT, 0)->pSearchRegionX->valueAt(0.0f), 37u);
        QCOMPARE(set->pGetPointParameters(CW_CORNER_LOWER_LEFT, 0)->pSearchRegionX->valueAt(0.0f), 15u);
        vClick("btnLowerLeftReferencePoint");
        QCOMPARE(searchX->text(), QStringLiteral("15"));
        vClick("btnUpperRightReferencePoint");
        QCOMPARE(searchX->text(), QStringLiteral("37"));
    }

    // The keyframing choice goes to the engine, and a restore shows the engine's.
    void keyframingChoice()
    {
        CW_Instance project = pOpenTracked(CW_MOTION_AFFINE, CW_MOTION_AFFINE);
        vEnter();
        auto* options = pChild<QComboBox>("iccboxKeyframeOptions");
        QVERIFY(!options->isVisible());
        QCOMPARE(options->currentIndex(), 1);
        m_pPage->iccboxKeyframeOptions_activated(0);
        QVERIFY(unifiedReferencePointKeyframing(project));
        QVERIFY(m_pPage->bGetKeyframeWholeLayer());
        setUnifiedReferencePointKeyframing(project, false);
        m_w.pWindow->sltUpdateGUI(2);
        QCOMPARE(options->currentIndex(), 1);
        m_pPage->iccboxKeyframeOptions_activated(7);
        QVERIFY(!unifiedReferencePointKeyframing(project));
        // Without a project the choice stays the page's.
        m_w.vClose();
        m_pPage->iccboxKeyframeOptions_activated(0);
        QVERIFY(m_pPage->bGetKeyframeWholeLayer());
    }

    // Through the page, as a user would: a plane turning in perspective, its shape held where
    // it was drawn, masters on frame 0, Auto on each corner at the last frame: the
    // surface there within a pixel of the truth.
    void autoNudgeBringsTheSurfaceToTheTruth()
    {
        CW_Instance project = pOpenTracked(CW_MOTION_PERSPECTIVE, kiHeld);
        const int last = kiAtFrames - 1;
        const auto truth = testenv::vecTrackingTruth(CW_MOTION_PERSPECTIVE, last);
        QVERIFY(testenv::dWorstCornerError(project, m_iLayer, unsigned(last), truth) > 3.0);
        vEnter();
        vClick("btnSetMasterAll");
        vGoTo(last);
        for (const char* corner : {"btnLowerLeftReferencePoint", "btnLowerRightReferencePoint",
                 "btnUpperLeftReferencePoint", "btnUpperRightReferencePoint"}) {
            vClick(corner);
            for (const auto& [name, value] : {std::pair {"iedtSearchRegionX", "50"}, {"iedtSearchRegionY", "50"},
                     {"iedtMaxMotionX", "30"}, {"iedtMaxMotionY", "30"}}) {
                auto* edit = pChild<CWKLineEditInt>(name);
                edit->setFocus(Qt::OtherFocusReason);
                edit->selectAll();
                QTest::keyClicks(edit, QLatin1String(value));
                QTest::keyClick(edit, Qt::Key_Return);
            }
            vClick("btnOptimizePosition");
        }
        const double worst = testenv::dWorstCornerError(project, m_iLayer, unsigned(last), truth);
        QVERIFY2(worst < 1.0, qPrintable(QString::number(worst)));
    }

    // An auto-nudge that cannot succeed says why in a box and changes nothing.
    void autoNudgeAtTheMasterFrameSaysWhy()
    {
        CW_Instance project = pOpenTracked(CW_MOTION_AFFINE, CW_MOTION_AFFINE);
        vEnter();
        vClick("btnSetMasterAll");
        const auto before = sit::stctGetReferencePoints(project, m_iLayer);
        vClick("btnOptimizePosition");
        QCOMPARE(m_pDriver->qslMessages().size(), 1);
        QVERIFY2(m_pDriver->qslMessages().first().contains(QStringLiteral("master frame")),
            qPrintable(m_pDriver->qslMessages().first()));
        m_pDriver->seen.clear();
        QVERIFY(sit::stctGetReferencePoints(project, m_iLayer) == before);
    }

    // The overlay draws the active points where they are: the current one in the selected
    // layer's colour, the others in the unselected one's; the search area around the current
    // one while its View switch is on.
    void overlayDrawsThePoints()
    {
        CW_Instance project = pOpenTracked(CW_MOTION_AFFINE, CW_MOTION_AFFINE);
        pGetViewOptionsManager()->showZoomWindows = false;
        vResizeWindow(project, m_w.pViewer->width(), m_w.pViewer->height());
        vSetZoom(project, 2.0f);
        vSetOrigin(project, 10.0f, 20.0f);
        auto onScreen = [](const QPointF& at) { return QPoint(int(std::lround(at.x() * 2 + 10)), int(std::lround(at.y() * 2 + 20))); };
        const QPoint lowerLeft = onScreen(testenv::ptSurfaceCorner(project, m_iLayer, 0, CW_CORNER_LOWER_LEFT));
        const QPoint upperRight = onScreen(testenv::ptSurfaceCorner(project, m_iLayer, 0, CW_CORNER_UPPER_RIGHT));
        const QImage before = m_w.pViewer->grabFramebuffer();
        vEnter();
        const QImage points = m_w.pViewer->grabFramebuffer();
        QVERIFY2(iAtCount(points, lowerLeft, 6, &bAtYellowish) > iAtCount(before, lowerLeft, 6, &bAtYellowish) + 10,
            "the current point is not drawn");
        QVERIFY2(iAtCount(points, upperRight, 6, &bAtCyanish) > iAtCount(before, upperRight, 6, &bAtCyanish) + 10,
            "the other points are not drawn");
        // The search area's edges lie 15 pixels (30 on the screen) from the point.
        auto ring = [&](const QImage& image) {
            return iAtCount(image, lowerLeft, 34, &bAtYellowish) - iAtCount(image, lowerLeft, 26, &bAtYellowish);
        };
        vClick("chkbxViewAutoNudgeWindow");
        QVERIFY(!pChild<QCheckBox>("chkbxViewAutoNudgeWindow")->isChecked());
        const QImage plain = m_w.pViewer->grabFramebuffer();
        QVERIFY2(ring(points) > ring(plain) + 40, qPrintable(QStringLiteral("%1 against %2").arg(ring(points)).arg(ring(plain))));
    }

    void zoomWindows_data()
    {
        QTest::addColumn<bool>("master");
        QTest::addColumn<QString>("first");
        QTest::addColumn<unsigned int>("firstFrame");
        QTest::newRow("master frame") << true << "Master Frame" << 0u;
        // Without a master, the layer's reference frame with the point carried there.
        QTest::newRow("reference frame") << false << "Frame 1001" << 0u;
    }

    // Around the current point the overlay shows its master frame (or the layer's reference
    // frame) beside the current frame, named, and reports both windows drawn.
    void zoomWindows()
    {
        QFETCH(bool, master);
        QFETCH(QString, first);
        QFETCH(unsigned int, firstFrame);
        CW_Instance project = pOpenTracked(CW_MOTION_AFFINE, CW_MOTION_AFFINE);
        vEnter();
        vClick("btnUpperRightReferencePoint");
        if (master)
            vClick("btnSetMaster");
        vGoTo(3);
        sit::vEditViewerState(project, [](standin::ViewerState& v) { v.vecZoomWindowLog.clear(); });
        const QImage drawn = m_w.pViewer->grabFramebuffer();
        const auto log = sit::stctGetViewerState(project).vecZoomWindowLog;
        QCOMPARE(int(log.size()), 2);
        QCOMPARE(QString::fromStdString(log[0].strCaption), first);
        QCOMPARE(log[0].uiFrame, firstFrame);
        QCOMPARE(QString::fromStdString(log[1].strCaption), QStringLiteral("Current Frame"));
        QCOMPARE(log[1].uiFrame, 3u);
        bool one = false;
        bool two = false;
        bool three = true;
        m_pPage->sltZoomWindowsActive(project, one, two, three);
        QVERIFY(one && two && three);
        // The windows sit in the view's top edge, the frame magnified in them: without them
        // the view is another picture there.
        pGetViewOptionsManager()->showZoomWindows = false;
        const QImage plain = m_w.pViewer->grabFramebuffer();
        QVERIFY(sit::stctGetViewerState(project).vecZoomWindowLog.size() == 2);
        int changed = 0;
        for (int y = 12; y < 40; ++y)
            for (int x = 12; x < 40; ++x)
                changed += std::abs(qGray(drawn.pixel(x, y)) - qGray(plain.pixel(x, y))) > 8 ? 1 : 0;
        QVERIFY2(changed > 200, qPrintable(QString::number(changed)));
        m_pPage->sltZoomWindowsActive(project, one, two, three);
        QVERIFY(!one && !two);
    }
};

PLINTRA_TEST_MAIN(TstAdjustTrackPage)
#include "tst_adjusttrackpage.moc"
