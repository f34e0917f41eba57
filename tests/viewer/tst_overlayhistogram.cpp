// The Overlay Colours and Histogram panels in the real main window: a picked colour
// reaching the engine, its swatch and the drawn overlay; the page's label; the histograms
// of a generated frame of known distribution (the frame as read and as shown), following a
// frame change; the vertical scale by drag; and empty histograms.
#include "../pages/TrackPageFixture.h"
#include "TestEnvironment.h"

#include "app/ProgramState.h"
#include "app/ShellAccessors.h"
#include "morvel.h"
#include "velmor/layers.h"
#include "viewer/frmHistogramControls.h"
#include "viewer/frmHistogramWidget.h"
#include "viewer/frmMainGLWidget.h"
#include "viewer/frmOverlayColours.h"
#include "viewer/ViewOptionsManager.h"

#include <QColorDialog>
#include <QComboBox>
#include <QDockWidget>
#include <QPushButton>
#include <QTemporaryDir>

namespace {

constexpr int kiOhWidth = 128;
constexpr int kiOhHeight = 3000;
// Pixels per red value: one column of the frame.
constexpr float kfOhPerBin = float(kiOhHeight);

// Frame 1001: red ramps 64..127 over the left half and 192..255 over the right, one column
// a value; frame 1002: red ramps 0..127. Green and blue are 0.
bool bOhWriteClip(const QString& folder)
{
    for (int k = 0; k < 2; ++k) {
        QImage image(kiOhWidth, kiOhHeight, QImage::Format_RGB32);
        for (int y = 0; y < kiOhHeight; ++y)
            for (int x = 0; x < kiOhWidth; ++x)
                image.setPixel(x, y, qRgb(k == 0 ? (x < 64 ? 64 + x : 128 + x) : x, 0, 0));
        if (!image.save(QDir(folder).filePath(QStringLiteral("known.%1.png").arg(1001 + k))))
            return false;
    }
    return true;
}

bool bOhNear(const QColor& a, const QColor& b, int tolerance = 8)
{
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance
        && qAbs(a.blue() - b.blue()) <= tolerance;
}

} // namespace

class TstOverlayHistogram : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_qstrPlane;
    QString m_qstrKnown;
    TrackPageWindow m_w;

    frmOverlayColours* pColours() const { return m_w.pWindow->findChild<frmOverlayColours*>(); }
    frmHistogramControls* pHistogram() const { return m_w.pWindow->findChild<frmHistogramControls*>(); }

    void vRefresh()
    {
        m_w.pWindow->sltUpdateGUI();
        QCoreApplication::processEvents();
    }

    void vShowDock(const char* name)
    {
        auto* dock = m_w.pWindow->findChild<QDockWidget*>(QLatin1String(name));
        QVERIFY(dock);
        dock->show();
        dock->raise();
        QCoreApplication::processEvents();
    }

    // The histogram widget as drawn, and the colour at a bin's column, a height (share of
    // the widget's height from the bottom) up.
    QColor colAt(const QImage& image, int bin, double height)
    {
        const int x = qBound(0, int(bin * image.width() / 256.0), image.width() - 1);
        const int y = qBound(0, int(image.height() * (1.0 - height)), image.height() - 1);
        return image.pixelColor(x, y);
    }

    QColor colBackground() const { return pHistogram()->pGetWidget()->palette().color(QPalette::Window); }

    // Answers the colour picker with a colour, or cancels it.
    void vAnswerPicker(const QColor& colour)
    {
        QTimer::singleShot(50, this, [colour] {
            auto* dialog = qobject_cast<QColorDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            if (colour.isValid()) {
                dialog->setCurrentColor(colour);
                dialog->accept();
            } else {
                dialog->reject();
            }
        });
    }

private slots:
    void initTestCase()
    {
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
        QVERIFY(m_dir.isValid());
        m_qstrPlane = testenv::qstrWriteTrackingClip(m_dir.path(), CW_MOTION_TRANSLATION, 4);
        QVERIFY(!m_qstrPlane.isEmpty());
        const QString known = m_dir.filePath(QStringLiteral("known"));
        QVERIFY(QDir().mkpath(known));
        QVERIFY(bOhWriteClip(known));
        m_qstrKnown = QDir(known).filePath(QStringLiteral("known.1001.png"));
        QVERIFY(m_w.bMake());
        vShowDock("dwdgtHistogramControls");
        vShowDock("dwdgtOverlayColours");
    }

    void cleanup() { m_w.vClose(); }

    void cleanupTestCase() { m_w.vDestroy(); }

    // Before any frame is drawn the histograms hold no bins: only the background shows.
    void emptyHistogramsDrawTheBackgroundOnly()
    {
        frmHistogramWidget* widget = pHistogram()->pGetWidget();
        QVERIFY(widget->pGetHistogramA());
        QVERIFY(!widget->pGetHistogramA()->pfBins);
        const QImage drawn = widget->grab().toImage();
        QVERIFY(!drawn.isNull());
        for (int y = 0; y < drawn.height(); y += 3)
            for (int x = 0; x < drawn.width(); x += 3)
                QVERIFY2(bOhNear(drawn.pixelColor(x, y), colBackground(), 2),
                    qPrintable(QStringLiteral("(%1, %2)").arg(x).arg(y)));
    }

    // The docks beside the viewer share their column: the histogram keeps room to be read.
    void histogramHasRoomInTheWindow()
    {
        QVERIFY(m_w.pOpen(m_qstrPlane));
        vRefresh();
        QVERIFY(pHistogram()->pGetWidget()->isVisible());
        QVERIFY2(pHistogram()->pGetWidget()->height() >= 64, qPrintable(QString::number(pHistogram()->pGetWidget()->height())));
    }

    void pageLabel()
    {
        QVERIFY(m_w.pOpen(m_qstrPlane));
        m_w.vShowTab(QStringLiteral("Track"));
        vRefresh();
        QCOMPARE(pColours()->lblColorsUnselectedContour->text(), QStringLiteral("Non-trackable"));
    }

    void pickedColourReachesTheEngineAndTheOverlay()
    {
        QVERIFY(m_w.pOpen(m_qstrPlane));
        m_w.vShowTab(QStringLiteral("Track"));
        const int layer
            = testenv::iDrawTrackingLayer(m_w.pProject, testenv::vecTrackingTruth(CW_MOTION_TRANSLATION, 0));
        QVERIFY(layer > 0);
        bSetCurrentSelection(m_w.pProject, layer, false);
        vRefresh();
        QPushButton* selected = pColours()->btnColorsSelectedContour;
        QVERIFY(selected->isEnabled());
        const CW_Color before = stctGetSelectionColor(m_w.pProject, CW_SELECTION_SELECTED_LAYER);

        // Cancelled: nothing changes.
        vAnswerPicker(QColor());
        QTest::mouseClick(selected, Qt::LeftButton);
        QCOMPARE(stctGetSelectionColor(m_w.pProject, CW_SELECTION_SELECTED_LAYER).r, before.r);

        vAnswerPicker(QColor(128, 64, 0));
        QTest::mouseClick(selected, Qt::LeftButton);
        const CW_Color after = stctGetSelectionColor(m_w.pProject, CW_SELECTION_SELECTED_LAYER);
        QVERIFY(qAbs(after.r - 0.502f) < 0.001f);
        QVERIFY(qAbs(after.g - 0.251f) < 0.001f);
        QCOMPARE(after.b, 0.0f);
        // The swatch as drawn.
        const QImage swatch = selected->grab().toImage();
        QCOMPARE(swatch.pixelColor(swatch.width() / 2, swatch.height() / 2), QColor(128, 64, 0));
        // The selected layer's outline in the viewer; the new layer's selected point would
        // open its zoom window over the outline's corner.
        pGetViewOptionsManager()->showZoomWindows = false;
        m_w.pViewer->update();
        const QImage viewer = m_w.pViewer->grabFramebuffer();
        pGetViewOptionsManager()->showZoomWindows = true;
        int outline = 0;
        for (int y = 0; y < viewer.height(); ++y)
            for (int x = 0; x < viewer.width(); ++x)
                if (bOhNear(viewer.pixelColor(x, y), QColor(128, 64, 0), 3))
                    ++outline;
        QVERIFY2(outline > 50, qPrintable(QString::number(outline)));
    }

    void hiddenCurrentLayerDisablesThePairs()
    {
        QVERIFY(m_w.pOpen(m_qstrPlane));
        m_w.vShowTab(QStringLiteral("Track"));
        const int layer = standin::testing::iAddLayer(m_w.pProject, QStringLiteral("Roto"));
        bSetCurrentSelection(m_w.pProject, layer, false);
        vRefresh();
        QVERIFY(pColours()->btnColorsPoints->isEnabled());
        pGetLayerHidden(pGetLayerParameters(m_w.pProject, layer))->setStaticValue(true);
        vRefresh();
        for (QWidget* widget : pColours()->findChildren<QPushButton*>())
            QVERIFY(!widget->isEnabled());
        QVERIFY(!pColours()->lblColorsPoints->isEnabled());
    }

    void histogramOfAKnownFrame()
    {
        QVERIFY(m_w.pOpen(m_qstrKnown));
        m_w.vShowTab(QStringLiteral("Track"));
        vRefresh();
        m_w.pViewer->grabFramebuffer();
        // The bins as the engine filled them: red, channel 1.
        const Mor_Histogram* red = pHistogram()->pGetHistogram(false, 1);
        QVERIFY(red && red->pfBins);
        const float all = float(kiOhWidth * kiOhHeight);
        for (int bin : {64, 100, 127, 192, 255})
            QCOMPARE(red->pfBins[bin], kfOhPerBin);
        for (int bin : {0, 63, 128, 191})
            QCOMPARE(red->pfBins[bin], 0.0f);
        QCOMPARE(pHistogram()->pGetHistogram(false, 2)->pfBins[0], all);
        QCOMPARE(pHistogram()->pGetHistogram(false, 0)->pfBins[0], 2 * all);
        float luminance = 0.0f;
        for (unsigned int i = 0; i < 256; ++i)
            luminance += pHistogram()->pGetHistogram(false, 4)->pfBins[i];
        QCOMPARE(luminance, all);

        // "Red" draws channel 1: plateaus 30 % high over 64..127 and 192..255.
        QComboBox* channel = pHistogram()->btnChannel;
        channel->setCurrentIndex(channel->findText(QStringLiteral("Red")));
        frmHistogramWidget* widget = pHistogram()->pGetWidget();
        QCOMPARE(widget->pGetHistogramA(), pHistogram()->pGetHistogram(false, 1));
        QCOMPARE(widget->pGetHistogramB(), pHistogram()->pGetHistogram(true, 1));
        QImage drawn = widget->grab().toImage();
        const QColor shown(255, 128, 128);
        QVERIFY(bOhNear(colAt(drawn, 96, 0.2), shown));
        QVERIFY(bOhNear(colAt(drawn, 220, 0.2), shown));
        QVERIFY(bOhNear(colAt(drawn, 96, 0.4), colBackground()));
        QVERIFY(bOhNear(colAt(drawn, 30, 0.1), colBackground()));
        QVERIFY(bOhNear(colAt(drawn, 160, 0.1), colBackground()));
        // "Green" holds nothing there.
        channel->setCurrentIndex(channel->findText(QStringLiteral("Green")));
        drawn = widget->grab().toImage();
        QVERIFY(bOhNear(colAt(drawn, 96, 0.2), colBackground()));

        // The shown frame's set follows the brightness; the read frame's stays.
        channel->setCurrentIndex(channel->findText(QStringLiteral("Red")));
        vSetRGBAMultipliers(m_w.pProject, 2.0f, 2.0f, 2.0f, 1.0f);
        m_w.pViewer->grabFramebuffer();
        QCOMPARE(pHistogram()->pGetHistogram(true, 1)->pfBins[128], kfOhPerBin);
        QCOMPARE(pHistogram()->pGetHistogram(true, 1)->pfBins[96], 0.0f);
        QCOMPARE(pHistogram()->pGetHistogram(true, 1)->pfBins[255], 64 * kfOhPerBin);
        QCOMPARE(pHistogram()->pGetHistogram(false, 1)->pfBins[96], kfOhPerBin);
        // Luminance, bin by bin, of the frame as read and as shown twice as bright.
        for (const bool shownSet : {false, true}) {
            std::vector<float> expected(256, 0.0f);
            for (int x = 0; x < kiOhWidth; ++x) {
                const double red = std::min(1.0, (x < 64 ? 64 + x : 128 + x) / 255.0 * (shownSet ? 2.0 : 1.0));
                expected[std::min(255, int(std::floor(0.299 * red / (1.0 / 256.0))))] += kfOhPerBin;
            }
            const Mor_Histogram* luminance = pHistogram()->pGetHistogram(shownSet, 4);
            for (int bin = 0; bin < 256; ++bin)
                QVERIFY2(luminance->pfBins[bin] == expected[std::size_t(bin)],
                    qPrintable(QStringLiteral("%1 bin %2: %3, not %4")
                                   .arg(shownSet ? "shown" : "read")
                                   .arg(bin)
                                   .arg(luminance->pfBins[bin])
                                   .arg(expected[std::size_t(bin)])));
        }
        drawn = widget->grab().toImage();
        // The read frame alone (grey) where the shown one has nothing.
        QVERIFY(bOhNear(colAt(drawn, 96, 0.2), QColor(128, 128, 128)));
        vSetRGBAMultipliers(m_w.pProject, 1.0f, 1.0f, 1.0f, 1.0f);

        // A frame change: the histograms follow the new frame, red 0..127.
        m_w.pWindow->sltSetFrame(1);
        QTRY_COMPARE(pHistogram()->pGetHistogram(false, 1)->pfBins[30], kfOhPerBin);
        QTRY_VERIFY(bOhNear(colAt(widget->grab().toImage(), 30, 0.2), shown));
        QVERIFY(bOhNear(colAt(widget->grab().toImage(), 220, 0.1), colBackground()));
    }

    // A hidden panel costs the viewer nothing: its histograms keep what they held while frames
    // change, and showing it again brings them to the frame on screen.
    void hiddenPanelIsNotFilled()
    {
        // Unfilled histograms have no bins yet.
        const auto fRedBin = [this](int bin) {
            const Mor_Histogram* red = pHistogram()->pGetHistogram(false, 1);
            return red->pfBins ? red->pfBins[bin] : -1.0f;
        };
        QVERIFY(m_w.pOpen(m_qstrKnown));
        m_w.vShowTab(QStringLiteral("Track"));
        vRefresh();
        m_w.pWindow->sltSetFrame(0);
        m_w.pViewer->grabFramebuffer();
        QCOMPARE(fRedBin(96), kfOhPerBin);
        auto* dock = m_w.pWindow->findChild<QDockWidget*>(QStringLiteral("dwdgtHistogramControls"));
        dock->hide();
        QCoreApplication::processEvents();
        m_w.pWindow->sltSetFrame(1);
        m_w.pViewer->grabFramebuffer();
        QCOMPARE(fRedBin(96), kfOhPerBin);
        QCOMPARE(fRedBin(30), 0.0f);
        vShowDock("dwdgtHistogramControls");
        QTRY_COMPARE(fRedBin(30), kfOhPerBin);
        QCOMPARE(fRedBin(96), kfOhPerBin);
        QCOMPARE(fRedBin(200), 0.0f);
    }

    // Every decoded frame brings its level counts along, made where it was decoded: stepping
    // forwards and back through a long clip (more frames than the counts were once kept for,
    // all of them kept decoded), the drawing thread counts no frame's pixels itself.
    void decodedFramesBringTheirCounts()
    {
        constexpr int frames = 160;
        const QString folder = m_dir.filePath(QStringLiteral("long"));
        QVERIFY(QDir().mkpath(folder));
        for (int k = 0; k < frames; ++k) {
            QImage image(16, 16, QImage::Format_RGB32);
            image.fill(QColor::fromHsv((k * 7) % 360, 255, 200));
            QVERIFY(image.save(QDir(folder).filePath(QStringLiteral("long.%1.png").arg(1001 + k))));
        }
        vShowDock("dwdgtHistogramControls");
        QVERIFY(m_w.pOpen(QDir(folder).filePath(QStringLiteral("long.1001.png"))));
        // Only this clip's frames decoded.
        vSetAllClipsHaveChangedSinceRendering(m_w.pProject);
        m_w.vShowTab(QStringLiteral("Track"));
        vRefresh();
        m_w.pViewer->grabFramebuffer();
        standin::testing::vResetRenderTimings();
        for (int k = 1; k < 2 * frames - 1; ++k) {
            const bool forwards = k < frames;
            const int target = forwards ? k : 2 * frames - 2 - k;
            QTest::mouseClick(forwards ? m_w.pWindow->btnNextFrame : m_w.pWindow->btnPreviousFrame, Qt::LeftButton);
            QTRY_COMPARE(standin::testing::stctGetRenderTimings().iLastDrawnFrame, target);
        }
        QCOMPARE(standin::testing::uiGetDecodedFrameCount(), size_t(frames));
        QCOMPARE(standin::testing::stctGetRenderTimings().uiDrawnTallies, 0u);
        // The histograms are the last frame's: frame 0, all one colour.
        const Mor_Histogram* red = pHistogram()->pGetHistogram(false, 1);
        QCOMPARE(red->pfBins[QColor::fromHsv(0, 255, 200).red()], 256.0f);
    }

    // A frame step draws the histograms once, though the refresh and the viewer's new frame
    // both ask for it, and what is drawn is the new frame's.
    void aFrameStepDrawsTheHistogramsOnce()
    {
        QVERIFY(m_w.pOpen(m_qstrKnown));
        m_w.vShowTab(QStringLiteral("Track"));
        vRefresh();
        QComboBox* channel = pHistogram()->btnChannel;
        channel->setCurrentIndex(channel->findText(QStringLiteral("Red")));
        frmHistogramWidget* widget = pHistogram()->pGetWidget();
        QTest::qWait(100);
        const unsigned int draws = widget->uiGetDrawCount();
        // The draws when the viewer has drawn the new frame, and when it swaps it: the
        // curves go to the screen with the window's repaint between the two, in the same
        // turn of the event loop, not in a composition of their own.
        int drawsAtDraw = -1;
        int drawsAfterSwap = -1;
        const QMetaObject::Connection drawn = connect(m_w.pViewer, &frmMainGLWidget::frameDrawn, this, [&]() {
            if (drawsAtDraw < 0)
                drawsAtDraw = int(widget->uiGetDrawCount());
        });
        const QMetaObject::Connection watch = connect(m_w.pViewer, &frmMainGLWidget::frameSwapped, this, [&]() {
            if (drawsAfterSwap < 0)
                drawsAfterSwap = int(widget->uiGetDrawCount());
        });
        QTest::mouseClick(m_w.pWindow->btnNextFrame, Qt::LeftButton);
        QTRY_COMPARE(uiGetFrameNumber(m_w.pProject), 1u);
        QTRY_VERIFY(drawsAfterSwap >= 0);
        disconnect(watch);
        disconnect(drawn);
        QCOMPARE(drawsAtDraw, int(draws));
        QCOMPARE(drawsAfterSwap, int(draws) + 1);
        QTest::qWait(100);
        QCOMPARE(widget->uiGetDrawCount(), draws + 1);
        QVERIFY(bOhNear(colAt(widget->grab().toImage(), 30, 0.2), QColor(255, 128, 128)));
    }

    void channelChoiceRepointsTheWidget()
    {
        const QStringList names {"RGB", "Red", "Green", "Blue", "Luminance"};
        QComboBox* channel = pHistogram()->btnChannel;
        for (int i = 0; i < names.size(); ++i) {
            channel->setCurrentIndex(channel->findText(names.at(i)));
            QCOMPARE(pHistogram()->pGetWidget()->pGetHistogramA(), pHistogram()->pGetHistogram(false, i));
            QCOMPARE(pHistogram()->pGetWidget()->pGetHistogramB(), pHistogram()->pGetHistogram(true, i));
            QCOMPARE(pHistogram()->pGetWidget()->pGetHistogramA()->iChannel, i);
        }
    }

    void verticalScaleByDrag_data()
    {
        QTest::addColumn<int>("dy");
        QTest::addColumn<double>("factor");
        QTest::newRow("50 down") << 50 << 1.1;
        QTest::newRow("250 up") << -250 << 0.5;
        QTest::newRow("to 0 or below: unchanged") << -500 << 1.0;
    }

    void verticalScaleByDrag()
    {
        QFETCH(int, dy);
        QFETCH(double, factor);
        frmHistogramWidget* widget = pHistogram()->pGetWidget();
        const int before = widget->iGetVerticalScale();
        const QPoint start(widget->width() / 2, 600);
        QTest::mousePress(widget, Qt::LeftButton, {}, start);
        QTest::mouseMove(widget, start + QPoint(0, dy));
        QTest::mouseRelease(widget, Qt::LeftButton, {}, start + QPoint(0, dy));
        QCOMPARE(widget->iGetVerticalScale(), int(before * factor));
    }

    void firstDragGoesFrom10000To11000()
    {
        // A fresh widget starts at 10000.
        frmHistogramWidget fresh(nullptr, nullptr, nullptr);
        fresh.resize(200, 80);
        fresh.show();
        QVERIFY(QTest::qWaitForWindowExposed(&fresh));
        QCOMPARE(fresh.iGetVerticalScale(), 10000);
        QTest::mousePress(&fresh, Qt::LeftButton, {}, QPoint(100, 10));
        QTest::mouseMove(&fresh, QPoint(100, 60));
        QTest::mouseRelease(&fresh, Qt::LeftButton, {}, QPoint(100, 60));
        QCOMPARE(fresh.iGetVerticalScale(), 11000);
    }

    // A bin far above the top is cut where its slope meets the top edge: the rise from an
    // empty bin to a towering one is almost upright, so the top of the widget is filled
    // just after the empty bin's column (a curve squeezed into the widget first would reach
    // only half way up there). Towering values draw without overflowing.
    void toweringBinIsCutAtTheTop()
    {
        std::vector<float> input(256, 0.0f);
        std::vector<float> shown(256, 0.0f);
        input[100] = 1.0e9f;
        shown[200] = 2.0e9f;
        shown[201] = 2.0e9f;
        Mor_Histogram a;
        a.pfBins = input.data();
        a.uiBinCount = 256;
        Mor_Histogram b = a;
        b.pfBins = shown.data();
        frmHistogramWidget fresh(nullptr, nullptr, nullptr);
        fresh.resize(512, 100);
        fresh.vSetHistograms(&a, &b);
        const QImage drawn = fresh.grab().toImage();
        const QColor background = fresh.palette().color(QPalette::Window);
        QVERIFY(bOhNear(colAt(drawn, 98, 0.9), background));
        QVERIFY(bOhNear(colAt(drawn, 99, 0.9), QColor(128, 128, 128)));
        QVERIFY(bOhNear(drawn.pixelColor(int(99.3 * 2), 5), QColor(128, 128, 128)));
        QVERIFY(bOhNear(drawn.pixelColor(int(99.7 * 2), 5), QColor(128, 128, 128)));
        QVERIFY(bOhNear(drawn.pixelColor(int(100.7 * 2), 5), QColor(128, 128, 128)));
        QVERIFY(bOhNear(drawn.pixelColor(int(101.5 * 2), 50), background));
        QVERIFY(bOhNear(drawn.pixelColor(int(200.5 * 2), 2), QColor(255, 128, 128)));
        QVERIFY(bOhNear(drawn.pixelColor(int(202.5 * 2), 98), background));
    }

    void keysGoToTheParent()
    {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
        QCoreApplication::sendEvent(pHistogram()->pGetWidget(), &press);
        QVERIFY(!press.isAccepted());
    }
};

int main(int argc, char** argv)
{
    testenv::vPrepare();
    // As the program does.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TstOverlayHistogram tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}
#include "tst_overlayhistogram.moc"
