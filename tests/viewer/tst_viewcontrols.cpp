// The viewer's tool strip in the real main window: enabled with a project only, brightness
// reaching the engine and the drawn frame, the overlays switch, the clip choice, the
// Stabilize tab, proxy drawing and quick stabilise measured against the generated clip's
// known motion.
#include "../pages/TrackPageFixture.h"
#include "TestEnvironment.h"
#include "ViewerGrabs.h"

#include "app/ShellAccessors.h"
#include "velmor/layers.h"
#include "viewer/ViewControls.h"
#include "viewer/ViewOptionsManager.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QPainter>
#include <QTemporaryDir>
#include <QToolButton>

// One window and one generated clip serve all the tests, while init and cleanup open and close the
// project around each. A test works the strip with mouse and key events, then compares up to four
// places that must agree: the control itself, the options record, the engine's viewer state and
// the grabbed frame. Options may outlive a test, so several tests switch their controls back at
// the end.
class TstViewControls : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_qstrClip;
    // Tests and helpers read the window, viewer and project from here at each use and keep no
    // copies, so a test can close and reopen the project midway.
    TrackPageWindow m_w;

    ViewControls* pStrip() const { return m_w.pWindow->pGetViewControls(); }

    // Drains the event queue after the update, so that work posted by the slot is done before a
    // test looks at the controls.
    void vRefresh()
    {
        m_w.pWindow->sltUpdateGUI();
        QCoreApplication::processEvents();
    }

    // grabFramebuffer renders the widget before reading it back, so no wait for a paint is needed.
    // The fixed RGB32 format lets grabs be compared whole with QCOMPARE, and single pixels with a
    // qRgb value.
    QImage imgViewer() { return m_w.pViewer->grabFramebuffer().convertToFormat(QImage::Format_RGB32); }

    QPoint ptDisplay(const QPointF& image) { return testenv::ptViewerDisplay(m_w.pProject, image); }

    double dRegionDifference(const QImage& a, const QImage& b, const std::vector<QPointF>& quad)
    {
        return testenv::dViewerRegionDifference(m_w.pProject, a, b, quad);
    }

    // Chooses an entry of a tool button's menu from its popup, by the keyboard.
    void vChooseFromMenu(QToolButton* button, int index)
    {
        bool chosen = false;
        // The timer has to be started before the click: opening the menu from the button blocks in
        // the menu's own event loop, so keys sent after the click would come too late. With no
        // popup after 100 ms nothing is chosen, and the check below fails.
        QTimer::singleShot(100, this, [&] {
            if (QWidget* popup = QApplication::activePopupWidget()) {
                // A freshly opened menu has no current entry, so the first Down lands on entry 0.
                // Index 2 therefore takes three presses.
                for (int i = 0; i <= index; ++i)
                    QTest::keyClick(popup, Qt::Key_Down);
                QTest::keyClick(popup, Qt::Key_Return);
                chosen = true;
            }
        });
        // The arrow part of the button opens the menu.
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(button->width() - 3, button->height() / 2));
        QTRY_VERIFY(chosen);
        QCoreApplication::processEvents();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Six frames, the same count that the surface keys in quickStabiliseHoldsTheTrackedSurface
        // cover. An empty path means that the clip was not written.
        m_qstrClip = testenv::qstrWriteTrackingClip(m_dir.path(), CW_MOTION_TRANSLATION, 6);
        QVERIFY(!m_qstrClip.isEmpty());
        QVERIFY(m_w.bMake());
    }

    void init()
    {
        QVERIFY(m_w.pOpen(m_qstrClip));
        // The strip's stabilise button is disabled while the Stabilize tab shows, so each test
        // starts from Track.
        m_w.vShowTab(QStringLiteral("Track"));
        vRefresh();
    }

    void cleanup() { m_w.vClose(); }

    void cleanupTestCase() { m_w.vDestroy(); }

    void enabledWithAProjectOnly()
    {
        QVERIFY(pStrip());
        QVERIFY(pStrip()->isEnabled());
        QVERIFY(pStrip()->isVisible());
        // Above the viewer.
        QVERIFY(pStrip()->mapTo(m_w.pWindow, QPoint(0, 0)).y() < m_w.pViewer->mapTo(m_w.pWindow, QPoint(0, 0)).y());
        m_w.vClose();
        // The strip object outlives the project: it is disabled, not removed, and must come back
        // to life when the clip is opened again.
        QVERIFY(!pStrip()->isEnabled());
        QVERIFY(m_w.pOpen(m_qstrClip));
        vRefresh();
        QVERIFY(pStrip()->isEnabled());
    }

    void brightnessReachesTheEngineAndTheFrame()
    {
        const QImage before = imgViewer();
        // The edit accepts input only while the button is on, so the click has to come before the
        // typing.
        QVERIFY(!pStrip()->brightnessEdit->isEnabled());
        QTest::mouseClick(pStrip()->brightnessButton, Qt::LeftButton);
        QVERIFY(pStrip()->brightnessEdit->isEnabled());
        // Selecting the old text makes the typed value replace it instead of being inserted into
        // it, and Return then commits it.
        pStrip()->brightnessEdit->selectAll();
        QTest::keyClicks(pStrip()->brightnessEdit, QStringLiteral("2.0"));
        QTest::keyClick(pStrip()->brightnessEdit, Qt::Key_Return);
        const standin::ViewerState state = standin::testing::stctGetViewerState(m_w.pProject);
        QCOMPARE(state.afRGBAMultipliers[0], 2.0f);
        QCOMPARE(state.afRGBAMultipliers[1], 2.0f);
        QCOMPARE(state.afRGBAMultipliers[2], 2.0f);
        // Brightness scales the three colour channels and leaves the alpha multiplier at 1.
        QCOMPARE(state.afRGBAMultipliers[3], 1.0f);
        const QImage brighter = imgViewer();
        int doubled = 0;
        int darker = 0;
        for (int y = 0; y < before.height(); y += 2)
            for (int x = 0; x < before.width(); x += 2) {
                const int a = qGreen(before.pixel(x, y));
                const int b = qGreen(brighter.pixel(x, y));
                // Only greens from 20 to 120 are counted: doubled they reach at most 240, so
                // clipping at 255 cannot disturb the comparison. Three levels are allowed for
                // rounding, so a green of 50 counts when it comes out between 97 and 103.
                if (a >= 20 && a <= 120 && qAbs(b - 2 * a) <= 3)
                    ++doubled;
                // This count covers every sampled pixel, including dark ones and the surroundings
                // of the picture. Two levels are allowed for rounding; beyond that, a multiplier
                // of 2 may darken nothing.
                if (b < a - 2)
                    ++darker;
            }
        // The minimum shows that a real area of the picture was doubled, not just a few pixels
        // that happened to fit.
        QVERIFY2(doubled > 2000, qPrintable(QString::number(doubled)));
        QCOMPARE(darker, 0);
        // Off: the multipliers go back to 1 whatever the edit shows, and so does the frame.
        QTest::mouseClick(pStrip()->brightnessButton, Qt::LeftButton);
        QCOMPARE(standin::testing::stctGetViewerState(m_w.pProject).afRGBAMultipliers[0], 1.0f);
        // The comparison is exact over the whole frame, so switching off may leave no trace of the
        // earlier multiplier.
        QCOMPARE(imgViewer(), before);
        // On again: the edit's value applies at once.
        QTest::mouseClick(pStrip()->brightnessButton, Qt::LeftButton);
        QCOMPARE(standin::testing::stctGetViewerState(m_w.pProject).afRGBAMultipliers[2], 2.0f);
        QCOMPARE(imgViewer(), brighter);
        // Leaves the button off, because the same window is used by the tests that follow.
        QTest::mouseClick(pStrip()->brightnessButton, Qt::LeftButton);
    }

    void overlaysOffDisablesWithoutUnchecking()
    {
        QAbstractButton* dependants[4]
            = {pStrip()->showSurfaceButton, pStrip()->layersButton, pStrip()->tangentsButton, pStrip()->showGridButton};
        // The checked states are recorded, not assumed, so the test holds whatever the buttons'
        // defaults are.
        bool checked[4];
        for (int i = 0; i < 4; ++i) {
            QVERIFY(dependants[i]->isEnabled());
            checked[i] = dependants[i]->isChecked();
        }
        QTest::mouseClick(pStrip()->showOverlaysButton, Qt::LeftButton);
        QVERIFY(!pGetViewOptionsManager()->showOverlays);
        for (int i = 0; i < 4; ++i) {
            QVERIFY(!dependants[i]->isEnabled());
            // Being disabled must not change the user's choice, which is needed again when the
            // overlays come back.
            QCOMPARE(dependants[i]->isChecked(), checked[i]);
        }
        QTest::mouseClick(pStrip()->showOverlaysButton, Qt::LeftButton);
        for (int i = 0; i < 4; ++i)
            QVERIFY(dependants[i]->isEnabled());
    }

    void clipChosenInTheStripIsShown()
    {
        const CW_ClipInfo* files = pcstctGetClipInfo(m_w.pProject, 1);
        QVERIFY(files);
        const CW_BaseClipInfo* base = pcstctGetBaseClipInfo(m_w.pProject, 1);
        QVERIFY(base);
        // Clip 2 reuses the first clip's base data and files, so the two differ in ID and listed
        // name and no second clip has to be written to disk.
        standin::testing::vRegisterClip(m_w.pProject, 2, *base);
        standin::testing::vSetClipListing(m_w.pProject, 2, QStringLiteral("second"), *files, 1);
        vRefresh();
        QCOMPARE(pStrip()->clipCombo->eGetCurrentClipID(), 1);
        // The 1 here is a row of the list, counted from 0, and not a clip ID: row 1 is the second
        // entry, which holds clip 2.
        testenv::vChooseInList(pStrip()->clipCombo, 1);
        QCOMPARE(pStrip()->clipCombo->eGetCurrentClipID(), 2);
        // The choice has to arrive both in the engine and in the options record.
        QCOMPARE(eGetClipIDToDisplay(m_w.pProject), CW_CLIP_ID(2));
        QCOMPARE(pGetViewOptionsManager()->clipToDisplay, CW_CLIP_ID(2));
        // The refresh refills the list and keeps the choice.
        vRefresh();
        QCOMPARE(pStrip()->clipCombo->eGetCurrentClipID(), 2);
        // The record's change shows in the strip, whoever made it.
        pGetViewOptionsManager()->setClipToDisplay(1, true);
        QCOMPARE(pStrip()->clipCombo->eGetCurrentClipID(), 1);
    }

    // The record's reset sets every control back, and each control that changes writes its
    // option (and the engine's state) again.
    void resetSetsEveryControlBack()
    {
        QTest::mouseClick(pStrip()->showGridButton, Qt::LeftButton);
        QTest::mouseClick(pStrip()->rgbButton, Qt::LeftButton);
        QTest::mouseClick(pStrip()->brightnessButton, Qt::LeftButton);
        pStrip()->brightnessEdit->selectAll();
        QTest::keyClicks(pStrip()->brightnessEdit, QStringLiteral("3.0"));
        QTest::keyClick(pStrip()->brightnessEdit, Qt::Key_Return);
        QTest::mouseClick(pStrip()->stabiliseButton, Qt::LeftButton);
        // These checks prove that the controls really left their initial state. Without them the
        // checks after the reset could pass with nothing having been reset.
        QVERIFY(pGetViewOptionsManager()->showGrid);
        QVERIFY(!standin::testing::stctGetViewerState(m_w.pProject).bShowRGB);
        QCOMPARE(standin::testing::stctGetViewerState(m_w.pProject).afRGBAMultipliers[0], 3.0f);

        // The reset is called on the record, not on the strip, so the buttons can only follow if
        // the strip listens to the record.
        pGetViewOptionsManager()->resetToInitialState();
        QVERIFY(!pStrip()->showGridButton->isChecked());
        QVERIFY(pStrip()->rgbButton->isChecked());
        QVERIFY(!pStrip()->brightnessButton->isChecked());
        QVERIFY(!pStrip()->brightnessEdit->isEnabled());
        QCOMPARE(pStrip()->brightnessEdit->text(), QStringLiteral("1.0"));
        QVERIFY(!pStrip()->stabiliseButton->isChecked());
        // The snapshot is taken after the reset, since it holds the engine's values at the moment
        // of the call. It shows that the reset went past the controls to the engine.
        const standin::ViewerState state = standin::testing::stctGetViewerState(m_w.pProject);
        QVERIFY(state.bShowRGB);
        QCOMPARE(state.afRGBAMultipliers[0], 1.0f);
        QVERIFY(!state.bQuickStabilise);
    }

    void stabilizeTabTurnsQuickStabiliseOff()
    {
        QTest::mouseClick(pStrip()->stabiliseButton, Qt::LeftButton);
        QVERIFY(pStrip()->stabiliseButton->isChecked());
        QVERIFY(standin::testing::stctGetViewerState(m_w.pProject).bQuickStabilise);
        m_w.vShowTab(QStringLiteral("Stabilize"));
        QCOMPARE(qstrGetCurrentTabText(), QStringLiteral("Stabilize"));
        // The button is unchecked as well as disabled, unlike the overlay buttons, which keep
        // their checked state. The option and the engine's flag must go off with it.
        QVERIFY(!pStrip()->stabiliseButton->isChecked());
        QVERIFY(!pStrip()->stabiliseButton->isEnabled());
        QVERIFY(!pGetViewOptionsManager()->stabilise);
        QVERIFY(!standin::testing::stctGetViewerState(m_w.pProject).bQuickStabilise);
        m_w.vShowTab(QStringLiteral("Track"));
        QVERIFY(pStrip()->stabiliseButton->isEnabled());
    }

    void proxyScaleDrawsTheProxyClip()
    {
        // A proxy of the main clip: half size, one flat colour.
        const QString folder = m_dir.filePath(QStringLiteral("proxy"));
        QVERIFY(QDir().mkpath(folder));
        const CW_ClipInfo* files = pcstctGetClipInfo(m_w.pProject, 1);
        QVERIFY(files);
        // Only the folder differs from the main clip's data, so the proxy images must carry the
        // same names and frame numbers as the originals.
        CW_ClipInfo proxy = *files;
        proxy.qstrFolder = folder;
        for (int n = proxy.iFirstFileNumber; n <= proxy.iLastFileNumber; ++n) {
            QImage image(testenv::kiTrackingClipWidth / 2, testenv::kiTrackingClipHeight / 2, QImage::Format_RGB32);
            image.fill(QColor(200, 30, 30));
            // The frame number is padded with zeros to the clip's digit count: with four digits,
            // frame 7 becomes 0007.
            const QString name = proxy.qstrFileName
                + QStringLiteral("%1").arg(n, proxy.iThirdNumber, 10, QLatin1Char('0')) + proxy.qstrThirdPart;
            QVERIFY(image.save(QDir(folder).filePath(name)));
        }
        // The key is the clip ID with the proxy scale. Scale 1 is the combo's row 1, "Half", so
        // the other scales stay without a proxy.
        standin::testing::vEditViewerState(m_w.pProject, [&proxy](standin::ViewerState& v) {
            v.mapProxyFiles[{CW_CLIP_ID(1), 1}] = proxy;
        });
        // Counts the pixels that have exactly the proxy's colour, which tells which source was
        // drawn.
        auto countProxy = [this] {
            const QImage grabbed = imgViewer();
            int count = 0;
            for (int y = 0; y < grabbed.height(); ++y)
                for (int x = 0; x < grabbed.width(); ++x)
                    if (grabbed.pixel(x, y) == qRgb(200, 30, 30))
                        ++count;
            return count;
        };
        // A zero count before the switch proves that the colour occurs nowhere in the normal
        // frame, so later hits can only come from the proxy.
        QCOMPARE(countProxy(), 0);
        testenv::vChooseInList(pStrip()->proxyScaleCombo, 1);
        QCOMPARE(pStrip()->proxyScaleCombo->currentText(), QStringLiteral("Half"));
        QCOMPARE(pGetViewOptionsManager()->proxyScale(), 1);
        // The proxy fills the whole frame's place.
        const float zoom = fGetZoom(m_w.pProject);
        // The area is that of the full-size clip at the current zoom. A half-size proxy drawn at
        // its own size would cover only a quarter of it and fail. At 320 by 240 and zoom 0.5 the
        // area would be 160 * 120 = 19200, of which more than 17280 pixels must match. The missing
        // tenth leaves room for edges and anything drawn on top.
        const int area = int(testenv::kiTrackingClipWidth * zoom) * int(testenv::kiTrackingClipHeight * zoom);
        QVERIFY2(countProxy() > area * 9 / 10, qPrintable(QStringLiteral("%1 of %2").arg(countProxy()).arg(area)));
        // Quarter has no proxy here: the full frames are drawn.
        testenv::vChooseInList(pStrip()->proxyScaleCombo, 2);
        QCOMPARE(countProxy(), 0);
        testenv::vChooseInList(pStrip()->proxyScaleCombo, 0);
        QCOMPARE(pGetViewOptionsManager()->proxyScale(), 0);
    }

    void mattesByTheMenuAndTheButton()
    {
        const int layer = standin::testing::iAddLayer(m_w.pProject, QStringLiteral("Roto"));
        standin::LayerGeometry geometry;
        geometry.iShapeKind = CW_TOOL_ADD_XSPLINE_LAYER;
        std::vector<standin::ShapePoint> shape(3);
        const QPointF corners[3] = {QPointF(20, 20), QPointF(120, 30), QPointF(60, 140)};
        for (int i = 0; i < 3; ++i) {
            shape[std::size_t(i)].dX = corners[i].x();
            shape[std::size_t(i)].dY = corners[i].y();
        }
        geometry.mapShapeKeys[0] = shape;
        standin::testing::vSetLayerGeometry(m_w.pProject, layer, geometry);
        // The mean of the three corners, about (66.7, 63.3), lies inside the triangle whatever its
        // shape.
        const QPoint inside = ptDisplay((corners[0] + corners[1] + corners[2]) / 3.0);
        const QRgb plain = imgViewer().pixel(inside);
        // This point lies beyond the triangle's largest x of 120 and largest y of 140, so no matte
        // of this layer can reach it.
        const QPoint outside = ptDisplay(QPointF(200, 160));
        const QRgb plainOutside = imgViewer().pixel(outside);

        // "Selected track mattes" with the button off: no mattes, and not the track mattes.
        vChooseFromMenu(pStrip()->mattesButton, 2);
        QCOMPARE(standin::testing::stctGetViewerState(m_w.pProject).iMatteView, 0);
        // The menu entry only stores the mode while the button is off, so neither the flag nor the
        // matte view changes yet.
        QVERIFY(!pGetViewOptionsManager()->selectedTrackMattes);
        QCOMPARE(imgViewer().pixel(inside), plain);
        // The button on: the selected layer's matte only, and none is selected.
        QTest::mouseClick(pStrip()->mattesButton, Qt::LeftButton, {}, QPoint(4, pStrip()->mattesButton->height() / 2));
        // Clicking 4 pixels from the left edge hits the part that toggles the button. The right
        // edge, used by vChooseFromMenu, would open the menu instead.
        QVERIFY(pStrip()->mattesButton->isChecked());
        QCOMPARE(standin::testing::stctGetViewerState(m_w.pProject).iMatteView, 1);
        QVERIFY(pGetViewOptionsManager()->selectedTrackMattes);
        QCOMPARE(imgViewer().pixel(inside), plain);
        // "All mattes": the layer's matte tints its inside.
        vChooseFromMenu(pStrip()->mattesButton, 0);
        // With the button already on, a menu choice takes effect at once and needs no further
        // click.
        QCOMPARE(standin::testing::stctGetViewerState(m_w.pProject).iMatteView, 2);
        QVERIFY(!pGetViewOptionsManager()->selectedTrackMattes);
        const QRgb tinted = imgViewer().pixel(inside);
        QVERIFY(tinted != plain);
        // Outside the shape nothing changes.
        QCOMPARE(imgViewer().pixel(outside), plainOutside);
        QTest::mouseClick(pStrip()->mattesButton, Qt::LeftButton, {}, QPoint(4, pStrip()->mattesButton->height() / 2));
        QCOMPARE(standin::testing::stctGetViewerState(m_w.pProject).iMatteView, 0);
        QCOMPARE(imgViewer().pixel(inside), plain);
    }

    void quickStabiliseHoldsTheTrackedSurface()
    {
        // A layer whose surface follows the plane's known motion.
        const int layer = standin::testing::iAddLayer(m_w.pProject, QStringLiteral("Plane"));
        standin::LayerGeometry geometry;
        geometry.iShapeKind = CW_TOOL_ADD_XSPLINE_LAYER;
        // One surface key is set for each of the clip's six frames, taken from the motion the clip
        // was generated with, so the result does not depend on a tracker.
        for (int k = 0; k < 6; ++k) {
            const std::vector<QPointF> truth = testenv::vecTrackingTruth(CW_MOTION_TRANSLATION, k);
            geometry.mapSurfaceKeys[unsigned(k)] = {truth[0], truth[1], truth[2], truth[3]};
        }
        standin::testing::vSetLayerGeometry(m_w.pProject, layer, geometry);
        bSetCurrentSelection(m_w.pProject, layer, false);
        // Overlays are switched off so that the layer's drawn outlines do not count as picture
        // differences.
        QTest::mouseClick(pStrip()->showOverlaysButton, Qt::LeftButton);
        const QImage first = imgViewer();
        m_w.pWindow->sltSetFrame(4);
        QCoreApplication::processEvents();
        const QImage moved = imgViewer();
        QTest::mouseClick(pStrip()->stabiliseButton, Qt::LeftButton);
        const QImage held = imgViewer();
        // The region is the plane's place in the first frame. In a stabilised view the plane must
        // still be there at frame 4.
        const std::vector<QPointF> plane = testenv::vecTrackingTruth(CW_MOTION_TRANSLATION, 0);
        const double unstabilised = dRegionDifference(first, moved, plane);
        const double stabilised = dRegionDifference(first, held, plane);
        // Both limits are needed: a difference above 10 proves that the plane visibly moved, and
        // one below 3 proves that stabilising brought it back, with some room for resampling.
        QVERIFY2(unstabilised > 10.0 && stabilised < 3.0,
            qPrintable(QStringLiteral("moved %1, held %2").arg(unstabilised).arg(stabilised)));
        QTest::mouseClick(pStrip()->stabiliseButton, Qt::LeftButton);
        // Switching off must restore the unstabilised frame exactly, with no leftover offset.
        QCOMPARE(imgViewer(), moved);
        QTest::mouseClick(pStrip()->showOverlaysButton, Qt::LeftButton);
    }
};

// The moc file has to be included below because a class with Q_OBJECT is declared in this source
// file; its meta-object would otherwise be missing at link time.
PLINTRA_TEST_MAIN(TstViewControls)
#include "tst_viewcontrols.moc"
