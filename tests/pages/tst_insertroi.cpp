// The Insert page's region of interest and surface edits in the real main window: the edits
// typed in insert-clip pixels, Reset ROI and Fit ROI to Surface, the alpha clip combos, the
// drag of the region's edges in the viewer, presses that go to the engine's tools, the
// nudges, Fit Surface to ROI and Reset Offset, and the overlay as it is drawn.
#include "InsertPageFixture.h"
#include "TestEnvironment.h"

#include "app/ProgramState.h"
#include "app/ShellAccessors.h"
#include "standin/files/ClipFrames.h"
#include "standin/imaging/MeshWarp.h"
#include "tamsin.h"
#include "velmor/layers.h"
#include "viewer/frmMainGLWidget.h"
#include "widgets/CWKClipComboBox.h"
#include "widgets/CWKLineEditDouble.h"

#include <QApplication>
#include <QCheckBox>
#include <QMouseEvent>
#include <QTabWidget>

#include <array>
#include <cmath>

namespace {

using insertpage::kiCheckerHeight;
using insertpage::kiCheckerWidth;
using Roi = std::array<double, 4>;
using Margins = std::array<unsigned int, 4>;
using Quad = std::array<QPointF, 4>;

// The view of the insert clip: image (x, y) at widget (4x + 12, 4y + 12) for a pixel's
// centre, so that a pixel edge x - 0.5 lies at widget 4x + 10.
constexpr float kfZoom = 4.0f;
constexpr float kfOrigin = 10.0f;

// A point of the region in insert-clip pixels (x from the left edge, y upwards from the
// bottom edge) where the widget shows it.
QPoint ptRoiWidget(double x, double yUp)
{
    return QPoint(
        int(std::lround(kfZoom * x + kfOrigin)), int(std::lround(kfZoom * (kiCheckerHeight - yUp) + kfOrigin)));
}

// The thin smoothed lines cover a pixel in part, so their colour shows mixed with the grey
// plate's: told by hue, which the plate lacks.
bool bCyan(QRgb p)
{
    return qGreen(p) > qRed(p) + 80 && qBlue(p) > qRed(p) + 80;
}

bool bOrange(QRgb p)
{
    return qRed(p) > 110 && qRed(p) > qGreen(p) + 30 && qGreen(p) > qBlue(p) + 15;
}

int iCount(const QImage& image, bool (*test)(QRgb))
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += test(image.pixel(x, y)) ? 1 : 0;
    return count;
}

// Whether any pixel within two of the point passes the test.
bool bNear(const QImage& image, QPointF at, bool (*test)(QRgb))
{
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) {
            const int x = int(std::lround(at.x())) + dx;
            const int y = int(std::lround(at.y())) + dy;
            if (image.rect().contains(x, y) && test(image.pixel(x, y)))
                return true;
        }
    return false;
}

} // namespace

class TstInsertRoi : public QObject {
    Q_OBJECT

private:
    InsertPageWindow m_w;
    QTemporaryDir m_dir;
    QString m_qstrClip;
    CW_CLIP_ID m_eChecker = 0;

    CW_Instance project() const { return m_w.pProject; }
    CW_InsertParameterSet* p() const { return m_w.pParameters(); }
    template <typename T> T* pChild(const char* name) const { return m_w.pInsert->findChild<T*>(QLatin1String(name)); }
    CWKLineEditDouble* pEdit(const char* name) const { return pChild<CWKLineEditDouble>(name); }
    float f() const { return float(uiGetFrameNumber(project())); }
    void vRefresh()
    {
        m_w.pWindow->sltUpdateGUI(2);
        QCoreApplication::processEvents();
    }
    std::vector<std::string> vecSteps() const { return standin::testing::vecGetUndoSteps(project()); }
    bool bUndoOnce()
    {
        bool reRender = false;
        const bool undone = bUndo(project(), reRender);
        vRefresh();
        return undone;
    }

    Roi roiPixels() const
    {
        return {p()->pRoiLeft->valueAt(f()) * kiCheckerWidth, p()->pRoiBottom->valueAt(f()) * kiCheckerHeight,
            p()->pRoiRight->valueAt(f()) * kiCheckerWidth, p()->pRoiTop->valueAt(f()) * kiCheckerHeight};
    }
    void vSetRoiPixels(const Roi& roi)
    {
        p()->pRoiLeft->setStaticValue(float(roi[0] / kiCheckerWidth));
        p()->pRoiBottom->setStaticValue(float(roi[1] / kiCheckerHeight));
        p()->pRoiRight->setStaticValue(float(roi[2] / kiCheckerWidth));
        p()->pRoiTop->setStaticValue(float(roi[3] / kiCheckerHeight));
        vRefresh();
    }
    bool bRoiNear(const Roi& expected, double tolerance = 1e-3) const
    {
        const Roi now = roiPixels();
        for (std::size_t i = 0; i < 4; ++i)
            if (std::fabs(now[i] - expected[i]) > tolerance)
                return false;
        return true;
    }
    QString qstrRoi() const
    {
        const Roi r = roiPixels();
        return QStringLiteral("%1 %2 %3 %4").arg(r[0]).arg(r[1]).arg(r[2]).arg(r[3]);
    }

    // Makes the tab that holds the widget current, as the user does before using it.
    void vShowTabOf(QWidget* widget)
    {
        auto* tabs = pChild<QTabWidget>("tabControls");
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->widget(i)->isAncestorOf(widget))
                tabs->setCurrentIndex(i);
        QCoreApplication::processEvents();
    }
    void vClick(const char* button)
    {
        auto* b = pChild<QAbstractButton>(button);
        vShowTabOf(b);
        QVERIFY2(b->isEnabled(), button);
        QTest::mouseClick(b, Qt::LeftButton);
        QCoreApplication::processEvents();
    }

    // The surface keyed at the current frame: top-left, top-right, bottom-right, bottom-left.
    void vSetSurface(const Quad& corners)
    {
        standin::LayerGeometry geometry = standin::testing::stctGetLayerGeometry(project(), m_w.iLayer);
        standin::SurfaceCorners surface;
        for (std::size_t i = 0; i < 4; ++i)
            surface[i] = corners[i];
        geometry.mapSurfaceKeys[unsigned(f())] = surface;
        standin::testing::vSetLayerGeometry(project(), m_w.iLayer, geometry);
        vRefresh();
    }
    standin::SurfaceCorners surfaceNow() const
    {
        return standin::testing::stctGetLayerGeometry(project(), m_w.iLayer).mapSurfaceKeys.at(unsigned(f()));
    }

    void vShowClip(CW_CLIP_ID clip, float zoom, float origin)
    {
        pGetViewOptionsManager()->setClipToDisplay(clip, false);
        vResizeWindow(project(), m_w.pViewer->width(), m_w.pViewer->height());
        vSetZoom(project(), zoom);
        vSetOrigin(project(), origin, origin);
        m_w.pViewer->update();
        QCoreApplication::processEvents();
    }

    void vMouse(QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons,
        Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QMouseEvent event(type, QPointF(at), m_w.pViewer->mapToGlobal(QPointF(at)), button, buttons, modifiers);
        QCoreApplication::sendEvent(m_w.pViewer, &event);
        QCoreApplication::processEvents();
    }
    // A drag in the viewer in steps, as a hand moves, with the modifiers held throughout.
    void vDrag(QPoint from, QPoint to, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
        Qt::MouseButton button = Qt::LeftButton)
    {
        vMouse(QEvent::MouseMove, from, Qt::NoButton, Qt::NoButton, modifiers);
        vMouse(QEvent::MouseButtonPress, from, button, button, modifiers);
        for (int k = 1; k <= 4; ++k)
            vMouse(QEvent::MouseMove, from + (to - from) * k / 4, Qt::NoButton, button, modifiers);
        vMouse(QEvent::MouseButtonRelease, to, button, Qt::NoButton, modifiers);
    }

    std::vector<unsigned int> vecRendered() const
    {
        std::vector<unsigned int> frames;
        for (const standin::LoggedStep& step : standin::testing::vecGetStepLog(project()))
            if (step.strOperation.rfind("bRenderSurface", 0) == 0)
                frames.push_back(step.uiFrame);
        return frames;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_qstrClip = testenv::qstrWriteTrackingClip(
            m_dir.filePath(QStringLiteral("plate")), CW_MOTION_TRANSLATION, insertpage::kiFrames);
        QVERIFY(!m_qstrClip.isEmpty());
        QVERIFY(!insertpage::qstrWriteChecker(
            m_dir.filePath(QStringLiteral("checker")), QStringLiteral("checker"), insertpage::kiFrames)
                     .isEmpty());
        QVERIFY(m_w.bMakeInsert());
    }

    void init()
    {
        pGetViewOptionsManager()->setRenderOnParameterChange(false);
        pGetViewOptionsManager()->showWarpedOverlay = false;
        m_w.iOpenWithTrackedLayer(m_qstrClip);
        m_eChecker = insertpage::eRegisterFileClip(
            project(), m_dir.filePath(QStringLiteral("checker")), QStringLiteral("checker"), insertpage::kiFrames);
        QVERIFY(m_eChecker != 0);
        QVERIFY(m_w.bChooseInsertClip(m_eChecker));
        m_w.vShowTab(QStringLiteral("Insert"));
        m_w.vGoTo(3);
        vRefresh();
        QVERIFY(p());
    }

    void cleanup()
    {
        pChild<QCheckBox>("chkbxLockAspectRatio")->setChecked(false);
        pGetViewOptionsManager()->showWarpedOverlay = true;
        pGetViewOptionsManager()->showZoomWindows = true;
        pGetViewOptionsManager()->setShowLayers(true);
        m_w.vClose();
    }

    void cleanupTestCase() { m_w.vDestroy(); }

    void typedEdgesKeepAPixelAndTheAspect_data()
    {
        QTest::addColumn<Roi>("start");
        QTest::addColumn<bool>("lock");
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<Roi>("expected");
        QTest::newRow("bottom typed above the top") << Roi {0, 0, 64, 48} << false << "dedtROIBottom"
                                                    << "60" << Roi {0, 47, 64, 48};
        QTest::newRow("top typed below the bottom") << Roi {0, 12, 64, 48} << false << "dedtROITop"
                                                    << "5" << Roi {0, 12, 64, 13};
        QTest::newRow("left typed past the right") << Roi {0, 0, 32, 48} << false << "dedtROILeft"
                                                   << "40" << Roi {31, 0, 32, 48};
        QTest::newRow("right typed inside") << Roi {0, 0, 64, 48} << false << "dedtROIRight"
                                            << "50.5" << Roi {0, 0, 50.5, 48};
        // 32 x 16 pixels: the bottom moved down by 4 makes it 20 high, so 40 wide about x 32.
        QTest::newRow("locked bottom widens about the centre") << Roi {16, 16, 48, 32} << true << "dedtROIBottom"
                                                               << "12" << Roi {12, 12, 52, 32};
        QTest::newRow("locked left heightens about the centre") << Roi {16, 16, 48, 32} << true << "dedtROILeft"
                                                                << "8" << Roi {8, 14, 48, 34};
    }

    // A typed edge is written in insert-clip pixels as one undo step, one pixel from its
    // opposite at least; with the lock the other axis keeps the ratio about its centre.
    void typedEdgesKeepAPixelAndTheAspect()
    {
        QFETCH(Roi, start);
        QFETCH(bool, lock);
        QFETCH(QString, edit);
        QFETCH(QString, typed);
        QFETCH(Roi, expected);
        vSetRoiPixels(start);
        auto* box = pChild<QCheckBox>("chkbxLockAspectRatio");
        vShowTabOf(box);
        box->setChecked(lock);
        const std::size_t steps = vecSteps().size();
        auto* field = pEdit(qPrintable(edit));
        QVERIFY(field->isEnabled());
        insertpage::vTypeInto(field, typed);
        QVERIFY2(bRoiNear(expected), qPrintable(qstrRoi()));
        QCOMPARE(vecSteps().size(), steps + 1);
        QVERIFY(bUndoOnce());
        QVERIFY2(bRoiNear(start), qPrintable(qstrRoi()));
    }

    // The rendered frame goes only with a change: re-typing the value shown keeps it (and
    // makes no step); a new value takes it back.
    void retypedValueKeepsTheRenderedFrame()
    {
        vSetRoiPixels({0, 0, 40, 48});
        QVERIFY(m_w.bRun(m_w.pWindow->findChild<QPushButton*>(QStringLiteral("btnRenderThis"))));
        const CW_CLIP_ID output = p()->pOutputClip->valueAt(f());
        QVERIFY(output != 0);
        QVERIFY(!standin::imgReadClipFrame(project(), output, 3).isNull());
        m_w.pWindow->sltUpdateGUI(2);
        vShowTabOf(pEdit("dedtROIRight"));
        const std::size_t steps = vecSteps().size();
        insertpage::vTypeInto(pEdit("dedtROIRight"), pEdit("dedtROIRight")->text());
        QVERIFY(!standin::imgReadClipFrame(project(), output, 3).isNull());
        QCOMPARE(vecSteps().size(), steps);
        insertpage::vTypeInto(pEdit("dedtROIRight"), QStringLiteral("36"));
        QVERIFY(bRoiNear({0, 0, 36, 48}));
        QVERIFY(standin::imgReadClipFrame(project(), output, 3).isNull());
    }

    void resetROIUsesTheMargins_data()
    {
        QTest::addColumn<Margins>("margins");
        QTest::addColumn<Roi>("expected");
        QTest::newRow("no margins: the whole image") << Margins {0, 0, 0, 0} << Roi {0, 0, 64, 48};
        // Left, right, top, bottom.
        QTest::newRow("margins") << Margins {2, 4, 3, 5} << Roi {2, 5, 60, 45};
    }

    // Reset ROI is the insert clip's image within its margins, as one undo step.
    void resetROIUsesTheMargins()
    {
        QFETCH(Margins, margins);
        QFETCH(Roi, expected);
        CW_BaseClipInfo info = *pcstctGetBaseClipInfo(project(), m_eChecker);
        info.uiBorderLeft = margins[0];
        info.uiBorderRight = margins[1];
        info.uiBorderTop = margins[2];
        info.uiBorderBottom = margins[3];
        standin::testing::vRegisterClip(project(), m_eChecker, info);
        vSetRoiPixels({10, 10, 20, 20});
        const std::size_t steps = vecSteps().size();
        vClick("btnResetROI");
        QVERIFY2(bRoiNear(expected), qPrintable(qstrRoi()));
        QCOMPARE(vecSteps().size(), steps + 1);
    }

    void fitROIMatchesTheSurface_data()
    {
        QTest::addColumn<Quad>("surface");
        QTest::addColumn<Roi>("start");
        QTest::addColumn<Roi>("expected");
        const Quad wide {QPointF(40, 40), QPointF(160, 40), QPointF(160, 80), QPointF(40, 80)};
        const Quad tall {QPointF(40, 40), QPointF(80, 40), QPointF(80, 120), QPointF(40, 120)};
        // 120 x 40: the width is kept, the height becomes 64 / 3 about the centre.
        QTest::newRow("wide surface") << wide << Roi {16, 12, 48, 36} << Roi {0, 24 - 32.0 / 3.0, 64, 24 + 32.0 / 3.0};
        // 40 x 80: the height is kept, the width becomes 24 about the centre.
        QTest::newRow("tall surface") << tall << Roi {16, 12, 48, 36} << Roi {20, 0, 44, 48};
        // A region near an edge of the 64 x 48 insert: its centre would take the fitted one
        // past that edge, so it ends at the edge instead.
        QTest::newRow("wide surface, region at the top")
            << wide << Roi {16, 30, 48, 48} << Roi {0, 48 - 64.0 / 3.0, 64, 48};
        QTest::newRow("wide surface, region at the bottom") << wide << Roi {16, 0, 48, 6} << Roi {0, 0, 64, 64.0 / 3.0};
        QTest::newRow("tall surface, region at the right") << tall << Roi {50, 12, 64, 36} << Roi {40, 0, 64, 48};
        QTest::newRow("tall surface, region at the left") << tall << Roi {0, 12, 4, 36} << Roi {0, 0, 24, 48};
    }

    // Fit ROI to Surface gives the region the surface's ratio, in one undo step that undo
    // takes back whole.
    void fitROIMatchesTheSurface()
    {
        QFETCH(Quad, surface);
        QFETCH(Roi, start);
        QFETCH(Roi, expected);
        vSetSurface(surface);
        vSetRoiPixels(start);
        const std::size_t steps = vecSteps().size();
        vClick("btnFitROIToSurface");
        QVERIFY2(bRoiNear(expected), qPrintable(qstrRoi()));
        const Roi roi = roiPixels();
        const double surfaceRatio = (surface[1].x() - surface[0].x()) / (surface[3].y() - surface[0].y());
        QVERIFY(std::fabs((roi[2] - roi[0]) / (roi[3] - roi[1]) - surfaceRatio) < 1e-3);
        QCOMPARE(vecSteps().size(), steps + 1);
        QVERIFY(bUndoOnce());
        QVERIFY2(bRoiNear(start), qPrintable(qstrRoi()));
    }

    // With the insert clip keyed away at the current frame, Reset and Fit change nothing
    // (and read no description of a clip that is not there).
    void resetAndFitWithoutAnInsertClipThere()
    {
        vSetRoiPixels({10, 10, 20, 20});
        p()->pInsertClip->setValueAt(m_eChecker, 0.0f);
        p()->pInsertClip->setValueAt(0u, 3.0f);
        m_w.vGoTo(3);
        QCOMPARE(p()->pInsertClip->valueAt(3.0f), 0u);
        const std::size_t steps = vecSteps().size();
        btnResetROI();
        btnFitROI();
        QCOMPARE(vecSteps().size(), steps);
        QVERIFY(bRoiNear({10, 10, 20, 20}));
    }

    void alphaComboAsksBeforeConverting_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("converted");
        QTest::newRow("agreed") << int(QMessageBox::Ok) << true;
        QTest::newRow("cancelled") << int(QMessageBox::Cancel) << false;
    }

    // An RGB clip chosen as the background's alpha asks first; agreed, it becomes grey and the
    // alpha clip in one "SetLinkToTracker" step, which undo takes back whole.
    void alphaComboAsksBeforeConverting()
    {
        QFETCH(int, answer);
        QFETCH(bool, converted);
        CW_ClipInfo info;
        info.qstrFileName = QStringLiteral("matte");
        info.bSourceClip = false;
        info.iImageFormat = TAM_RGB;
        const CW_CLIP_ID clip = eRegisterDerivedClip(project(), 1, &info, QStringLiteral("matte"), false);
        QVERIFY(clip != 0);
        vRefresh();
        auto* combo = pChild<CWKClipComboBox>("iccboxAlphaInputClip");
        vShowTabOf(combo);
        const std::vector<int>& ids = combo->vecGetClipIDs();
        const auto found = std::find(ids.begin(), ids.end(), int(clip));
        QVERIFY(found != ids.end());
        const std::size_t steps = vecSteps().size();
        testenv::ModalAnswerer answerer {QMessageBox::StandardButton(answer)};
        testenv::vChooseComboEntry(combo, int(found - ids.begin()));
        QCoreApplication::processEvents();
        QCOMPARE(answerer.boxes().size(), 1);
        QVERIFY(answerer.boxes().first().qstrText.contains(QStringLiteral("convert the clip to grey-level")));
        QCOMPARE(p()->pAlphaBackgroundClip->valueAt(f()), converted ? clip : 0u);
        QCOMPARE(pcstctGetClipInfo(project(), clip)->iImageFormat, converted ? int(TAM_GREY) : int(TAM_RGB));
        QCOMPARE(vecSteps().size(), steps + 1);
        QCOMPARE(vecSteps().back(), std::string("SetLinkToTracker"));
        QVERIFY(bUndoOnce());
        QCOMPARE(p()->pAlphaBackgroundClip->valueAt(f()), 0u);
        QCOMPARE(pcstctGetClipInfo(project(), clip)->iImageFormat, int(TAM_RGB));
    }

    // Over the insert clip the cursor near a region edge is the engine's cursor 8, and not
    // away from the edges.
    void cursorNearTheRegionEdges()
    {
        vSetRoiPixels({16, 12, 48, 36});
        vShowClip(m_eChecker, kfZoom, kfOrigin);
        vMouse(QEvent::MouseMove, ptRoiWidget(48, 24) + QPoint(1, 0), Qt::NoButton, Qt::NoButton);
        QCOMPARE(m_w.pViewer->eGetCursorId(), 8);
        vMouse(QEvent::MouseMove, ptRoiWidget(32, 24), Qt::NoButton, Qt::NoButton);
        QVERIFY(m_w.pViewer->eGetCursorId() != 8);
        vMouse(QEvent::MouseMove, ptRoiWidget(16, 36) - QPoint(1, 1), Qt::NoButton, Qt::NoButton);
        QCOMPARE(m_w.pViewer->eGetCursorId(), 8);
    }

    void dragMovesTheRegion_data()
    {
        QTest::addColumn<QPointF>("from");
        QTest::addColumn<QPointF>("by");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("button");
        QTest::addColumn<Roi>("expected");
        QTest::addColumn<Roi>("start");
        const Roi start {16, 12, 48, 36};
        const int none = int(Qt::NoModifier);
        const int fine = int(Qt::ShiftModifier | Qt::ControlModifier);
        const int left = int(Qt::LeftButton);
        QTest::newRow("right edge") << QPointF(48, 24) << QPointF(10, 0) << none << left << Roi {16, 12, 58, 36}
                                    << start;
        QTest::newRow("right edge, a tenth")
            << QPointF(48, 24) << QPointF(10, 0) << fine << left << Roi {16, 12, 49, 36} << start;
        QTest::newRow("top-left corner") << QPointF(16, 36) << QPointF(-4, 6) << none << left << Roi {12, 12, 48, 42}
                                         << start;
        QTest::newRow("bottom edge") << QPointF(32, 12) << QPointF(0, -8) << none << left << Roi {16, 4, 48, 36}
                                     << start;
        // Steps of 10: the one that would pass the right edge is refused.
        QTest::newRow("left edge past the right stops")
            << QPointF(16, 24) << QPointF(40, 0) << none << left << Roi {46, 12, 48, 36} << start;
        QTest::newRow("right button moves it whole")
            << QPointF(48, 24) << QPointF(8, 0) << none << int(Qt::RightButton) << Roi {24, 12, 56, 36} << start;
        // A region collapsed at the press comes back two pixels wide about its centre.
        QTest::newRow("collapsed region")
            << QPointF(32, 24) << QPointF(-8, 0) << none << left << Roi {24, 12, 32, 36} << Roi {32, 12, 32, 36};
    }

    // Dragging an edge or corner of the region over the insert clip moves it (a tenth with
    // Ctrl and Shift); the release is one "SetParameter" step back to where it started.
    void dragMovesTheRegion()
    {
        QFETCH(QPointF, from);
        QFETCH(QPointF, by);
        QFETCH(int, modifiers);
        QFETCH(int, button);
        QFETCH(Roi, expected);
        QFETCH(Roi, start);
        vSetRoiPixels(start);
        vShowClip(m_eChecker, kfZoom, kfOrigin);
        const std::size_t steps = vecSteps().size();
        vDrag(ptRoiWidget(from.x(), from.y()), ptRoiWidget(from.x() + by.x(), from.y() + by.y()),
            Qt::KeyboardModifiers(modifiers), Qt::MouseButton(button));
        QVERIFY2(bRoiNear(expected, 0.02), qPrintable(qstrRoi()));
        const Roi now = roiPixels();
        QVERIFY(now[2] > now[0] && now[3] > now[1]);
        QCOMPARE(vecSteps().size(), steps + 1);
        QCOMPARE(vecSteps().back(), std::string("SetParameter"));
        QVERIFY(bUndoOnce());
        const Roi undone = start[2] > start[0] ? start : Roi {start[0] - 1, start[1], start[2] + 1, start[3]};
        QVERIFY2(bRoiNear(undone), qPrintable(qstrRoi()));
    }

    // Over the background a drag of a surface corner with the pointer tool goes to the
    // engine, which moves the corner, and the release renders the frame again.
    void surfaceDragReachesTheEngineAndRenders()
    {
        pGetViewOptionsManager()->setRenderOnParameterChange(true);
        vShowClip(1, 2.0f, 10.0f);
        const QPointF corner = surfaceNow()[1];
        const QPoint at(
            int(std::lround(2.0 * (corner.x() + 0.5) + 10.0)), int(std::lround(2.0 * (corner.y() + 0.5) + 10.0)));
        const std::size_t renders = vecRendered().size();
        vDrag(at, at + QPoint(8, 6));
        QVERIFY(m_w.bWaitIdle());
        const QPointF moved = surfaceNow()[1];
        QVERIFY2(std::hypot(moved.x() - corner.x() - 4.0, moved.y() - corner.y() - 3.0) < 0.6,
            qPrintable(
                QStringLiteral("%1,%2 from %3,%4").arg(moved.x()).arg(moved.y()).arg(corner.x()).arg(corner.y())));
        QVERIFY(vecRendered().size() > renders);
        QCOMPARE(vecRendered().back(), 3u);
    }

    // With the mesh shown, a picked mesh point moves by 0.1 with each arrow key, in the active
    // window too, where the arrows are the frame shortcuts otherwise.
    void arrowKeysNudgeTheSelectedMeshPoints()
    {
        vShowClip(1, 2.0f, 10.0f);
        auto* mesh = pChild<QCheckBox>("chkbxShowMesh");
        vShowTabOf(mesh);
        mesh->setChecked(true);
        QVERIFY(pGetViewOptionsManager()->showWarperMesh);
        CW_WarperParameterSet* w = pGetWarperParameters(project(), m_w.iLayer);
        QVERIFY(w);
        double x = 0.0;
        double y = 0.0;
        standin::imaging::vMeshRestPosition(testenv::kiTrackingClipWidth, testenv::kiTrackingClipHeight, 8, 8, x, y);
        bool redraw = false;
        bool menu = false;
        bool items[32] = {};
        m_w.pInsert->mousePress(float(x), float(y), 0x20, redraw, menu, items);
        m_w.pInsert->mouseRelease(float(x), float(y), 0x20, redraw);
        float pickedX = 0.0f;
        float pickedY = 0.0f;
        QVERIFY(bGetToolMeshPointPosition(project(), pickedX, pickedY));
        QVERIFY(std::hypot(pickedX - x, pickedY - y) < 1e-3);
        const int k = 8 * 17 + 8;
        const float x0 = w->apMeshX[k]->valueAt(f());
        const float y0 = w->apMeshY[k]->valueAt(f());
        // In the active window, where the arrows are also the window's frame shortcuts.
        m_w.pWindow->activateWindow();
        QTRY_VERIFY_WITH_TIMEOUT(QApplication::activeWindow() == m_w.pWindow, 5000);
        m_w.pViewer->setFocus();
        QTest::keyClick(m_w.pViewer, Qt::Key_Up);
        QTest::keyClick(m_w.pViewer, Qt::Key_Right);
        QTest::keyClick(m_w.pViewer, Qt::Key_Right);
        QCOMPARE(f(), 3.0f);
        QVERIFY(std::fabs(w->apMeshY[k]->valueAt(f()) - (y0 + 0.1f)) < 1e-5f);
        QVERIFY(std::fabs(w->apMeshX[k]->valueAt(f()) - (x0 + 0.2f)) < 1e-5f);
        QVERIFY(std::fabs(w->apMeshX[k + 1]->valueAt(f())) < 1e-6f);
        // Without the mesh the arrows step frames again.
        mesh->setChecked(false);
        QTest::keyClick(m_w.pViewer, Qt::Key_Right);
        QTRY_COMPARE_WITH_TIMEOUT(f(), 4.0f, 5000);
    }

    void fitSurfaceMatchesTheRegion_data()
    {
        QTest::addColumn<Roi>("roi");
        QTest::newRow("wide region") << Roi {0, 12, 64, 36};
        QTest::newRow("tall region") << Roi {20, 0, 36, 48};
    }

    // Fit Surface to ROI gives a surface whose midlines have the region's ratio, centred where
    // it was, in one undo step.
    void fitSurfaceMatchesTheRegion()
    {
        QFETCH(Roi, roi);
        const Quad before {QPointF(50, 40), QPointF(150, 44), QPointF(146, 104), QPointF(54, 100)};
        vSetSurface(before);
        vSetRoiPixels(roi);
        const std::size_t steps = vecSteps().size();
        vClick("btnFitSurfaceToROI");
        const standin::SurfaceCorners after = surfaceNow();
        // Midpoints of the sides: left, right, top, bottom.
        const QPointF left = (after[0] + after[3]) / 2.0;
        const QPointF right = (after[1] + after[2]) / 2.0;
        const QPointF top = (after[0] + after[1]) / 2.0;
        const QPointF bottom = (after[3] + after[2]) / 2.0;
        const double ratio = std::hypot(right.x() - left.x(), right.y() - left.y())
            / std::hypot(bottom.x() - top.x(), bottom.y() - top.y());
        const double wanted = (roi[2] - roi[0]) / (roi[3] - roi[1]);
        QVERIFY2(std::fabs(ratio - wanted) < 1e-3, qPrintable(QStringLiteral("%1 for %2").arg(ratio).arg(wanted)));
        const QPointF centreBefore = (before[0] + before[1] + before[2] + before[3]) / 4.0;
        const QPointF centreAfter = (after[0] + after[1] + after[2] + after[3]) / 4.0;
        QVERIFY(std::hypot(centreAfter.x() - centreBefore.x(), centreAfter.y() - centreBefore.y()) < 1e-3);
        QCOMPARE(vecSteps().size(), steps + 1);
        QVERIFY(bUndoOnce());
        QVERIFY(std::hypot(surfaceNow()[1].x() - 150.0, surfaceNow()[1].y() - 44.0) < 1e-4);
    }

    // Reset Offset writes every offset back to the value a new layer's parameter has, shear
    // Y included, as one undo step.
    void resetOffsetWritesTheDefaults()
    {
        const int fresh = standin::testing::iAddLayer(project(), QStringLiteral("Fresh"));
        CW_InsertParameterSet* defaults = pGetInsertParameters(project(), fresh);
        QVERIFY(defaults);
        QVERIFY(bSetCurrentSelection(project(), m_w.iLayer, false));
        vRefresh();
        const auto members = {&CW_InsertParameterSet::pOffsetTranslationX, &CW_InsertParameterSet::pOffsetTranslationY,
            &CW_InsertParameterSet::pOffsetRotationZ, &CW_InsertParameterSet::pOffsetScale,
            &CW_InsertParameterSet::pOffsetShearX, &CW_InsertParameterSet::pOffsetShearY,
            &CW_InsertParameterSet::pOffsetElationX, &CW_InsertParameterSet::pOffsetElationY};
        double value = 0.3;
        for (auto member : members)
            (p()->*member)->setStaticValue(value += 0.1);
        vRefresh();
        const std::size_t steps = vecSteps().size();
        vClick("btnResetOffset");
        for (auto member : members)
            QCOMPARE((p()->*member)->valueAt(f()), (defaults->*member)->valueAt(f()));
        QCOMPARE(p()->pOffsetShearY->valueAt(f()), 0.0);
        QCOMPARE(vecSteps().size(), steps + 1);
        QVERIFY(bUndoOnce());
        QVERIFY(std::fabs(p()->pOffsetShearY->valueAt(f()) - 0.9) < 1e-9);
    }

    // Over the background the overlay draws the cyan 3D-offset marker through the surface
    // centre and, with edge widths, the orange frame inset on the surface; neither with the
    // surface view off, and no frame with all widths 0.
    void overlayDrawsTheMarkerAndTheEdgeFrame()
    {
        const Quad surface {QPointF(40, 40), QPointF(200, 40), QPointF(200, 140), QPointF(40, 140)};
        vSetSurface(surface);
        p()->pApply3DSurfaceDepthEffect->setStaticValue(true);
        vShowClip(1, 2.0f, 10.0f);
        const auto widget = [](double x, double y) { return QPointF(2.0 * (x + 0.5) + 10.0, 2.0 * (y + 0.5) + 10.0); };
        ViewOptionsManager* view = pGetViewOptionsManager();
        view->setShowSurface(true);
        view->setShowOverlays(true);
        view->setShowLayers(false);
        // The zoom window's inset would cover the top-left of the view.
        view->showZoomWindows = false;

        const QImage plain = m_w.pViewer->grabFramebuffer();
        // The marker's axis runs along the square's x through its centre (120, 90), 0.2 of the
        // width either way.
        QVERIFY(bNear(plain, widget(120 + 24, 90), bCyan));
        QVERIFY(bNear(plain, widget(120 - 24, 90), bCyan));
        QCOMPARE(iCount(plain, bOrange), 0);

        // Widths of a tenth inset the frame 16 pixels from the left and right, 10 from the
        // top and bottom.
        for (auto* width : {p()->pEdgeWidthTop, p()->pEdgeWidthBottom, p()->pEdgeWidthLeft, p()->pEdgeWidthRight})
            width->setStaticValue(0.1f);
        const QImage framed = m_w.pViewer->grabFramebuffer();
        QVERIFY(bNear(framed, widget(120, 50), bOrange));
        QVERIFY(bNear(framed, widget(56, 90), bOrange));
        QVERIFY(bNear(framed, widget(184, 90), bOrange));
        QVERIFY(bNear(framed, widget(120, 130), bOrange));
        QVERIFY(!bNear(framed, widget(120, 40), bOrange));

        view->setShowSurface(false);
        const QImage hidden = m_w.pViewer->grabFramebuffer();
        view->setShowSurface(true);
        QCOMPARE(iCount(hidden, bOrange), 0);
        QVERIFY(!bNear(hidden, widget(120 + 24, 90), bCyan));
    }

    // The layer's shape is drawn in the tracked clip's pixels: over the plate and over a
    // render made from it at its size (the Remove, Matte and Stabilize outputs), not over
    // the smaller insert clip, where only the region of interest is drawn.
    void layerShapesOnlyOverTheirClip_data()
    {
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("shapes");
        QTest::newRow("plate") << QStringLiteral("plate") << true;
        QTest::newRow("render of the plate") << QStringLiteral("render") << true;
        QTest::newRow("render of that render") << QStringLiteral("second render") << true;
        QTest::newRow("insert clip") << QStringLiteral("insert") << false;
    }

    void layerShapesOnlyOverTheirClip()
    {
        QFETCH(QString, shown);
        QFETCH(bool, shapes);
        const CW_BaseClipInfo base = *pcstctGetBaseClipInfo(project(), 1);
        const CW_ClipInfo files = *pcstctGetClipInfo(project(), 1);
        const CW_CLIP_ID render = eRegisterBaseClip(project(), QStringLiteral("plate_removed"), base, files);
        QVERIFY(render != 0);
        standin::testing::vSetClipListing(project(), render, QStringLiteral("plate_removed"), files, 1, false);
        const CW_CLIP_ID second = eRegisterBaseClip(project(), QStringLiteral("plate_matte"), base, files);
        QVERIFY(second != 0);
        standin::testing::vSetClipListing(project(), second, QStringLiteral("plate_matte"), files, render, false);
        const std::map<QString, CW_CLIP_ID> clips = {{QStringLiteral("plate"), 1}, {QStringLiteral("render"), render},
            {QStringLiteral("second render"), second}, {QStringLiteral("insert"), m_eChecker}};
        const CW_CLIP_ID clip = clips.at(shown);
        ViewOptionsManager* view = pGetViewOptionsManager();
        view->setShowOverlays(true);
        view->setShowLayers(true);
        view->setShowSurface(false);
        view->showZoomWindows = false;
        vSetRoiPixels({16, 12, 48, 36});
        vShowClip(clip, 1.0f, kfOrigin);
        const QImage grabbed = m_w.pViewer->grabFramebuffer();
        const auto yellow = [](QRgb p) { return qRed(p) > 150 && qGreen(p) > 150 && qBlue(p) + 80 < qRed(p); };
        // The region's outline, in the insert clip's pixels with heights counted upwards.
        const QRectF roi(QPointF(16 - 0.5 + kfOrigin, kiCheckerHeight - 36 - 0.5 + kfOrigin),
            QPointF(48 - 0.5 + kfOrigin, kiCheckerHeight - 12 - 0.5 + kfOrigin));
        int onRoi = 0;
        int elsewhere = 0;
        for (int y = 0; y < grabbed.height(); ++y)
            for (int x = 0; x < grabbed.width(); ++x) {
                if (!yellow(grabbed.pixel(x, y)))
                    continue;
                const bool near
                    = roi.adjusted(-3, -3, 3, 3).contains(x, y) && !roi.adjusted(3, 3, -3, -3).contains(x, y);
                ++(near && clip == m_eChecker ? onRoi : elsewhere);
            }
        QCOMPARE(elsewhere > 0, shapes);
        QCOMPARE(onRoi > 0, clip == m_eChecker);
    }

    // The region over the insert clip is drawn; a failing draw call shows its text in the
    // viewer instead.
    void cropWindowFailureIsShownInTheViewer()
    {
        vSetRoiPixels({16, 12, 48, 36});
        vShowClip(m_eChecker, kfZoom, kfOrigin);
        standin::testing::vResetRenderTimings();
        m_w.pViewer->grabFramebuffer();
        const QString text = QStringLiteral("The crop window cannot be drawn.");
        standin::testing::vSetDrawFault(project(), "bRenderImageCropWindow", text.toStdString());
        m_w.pViewer->grabFramebuffer();
        standin::testing::vSetDrawFault(project(), "bRenderImageCropWindow", std::string());
        const std::vector<std::string> texts = standin::testing::stctGetRenderTimings().vecTexts;
        QVERIFY(std::find(texts.begin(), texts.end(), text.toStdString()) != texts.end());
    }

private:
    void btnResetROI() { m_w.pInsert->btnResetROI_clicked(); }
    void btnFitROI() { m_w.pInsert->btnFitROIToSurface_clicked(); }
};

PLINTRA_TEST_MAIN(TstInsertRoi)
#include "tst_insertroi.moc"
