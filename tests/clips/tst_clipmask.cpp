// The Clip page's mask, film type and colour tab, and the viewer-preferences dialog, in the
// real main window over clips of 200 x 100 files: the mask typed, mirrored and dragged in the
// viewer, the dialog's settings, and clip files linearised as the engine reads them.
#include "ProjectFixtures.h"
#include "TestEnvironment.h"

#include "app/ProjectManagerInstance.h"
#include "app/Settings.h"
#include "clips/frmClipPage.h"
#include "mainwindow/frmMain.h"
#include "standin/testing/testing.h"
#include "velmor.h"
#include "viewer/frmMainGLWidget.h"
#include "viewer/frmViewerPreferences.h"
#include "widgets/CWKIntValidator.h"

#include <cmath>
#include <QDir>
#include <QSignalSpy>
#include <QTabWidget>
#include <climits>

// Margins left, right, top, bottom.
struct Margins {
    unsigned int l = 0, r = 0, t = 0, b = 0;
};
Q_DECLARE_METATYPE(Margins)

namespace {

constexpr int kiWidth = 200;
constexpr int kiHeight = 100;

// 16-bit grey files whose values are the given 10-bit code values, one pixel each, scaled to
// the file's range as film scans store them.
QString qstrWriteCodes(const QString& folder, const QString& prefix, int count, const std::vector<int>& codes)
{
    QDir().mkpath(folder);
    QString first;
    for (int f = 1; f <= count; ++f) {
        QImage image(int(codes.size()), 1, QImage::Format_Grayscale16);
        for (std::size_t x = 0; x < codes.size(); ++x)
            reinterpret_cast<quint16*>(image.scanLine(0))[x] = quint16(std::lround(codes[x] / 1023.0 * 65535.0));
        const QString path = QDir(folder).filePath(prefix + QStringLiteral("%1.png").arg(f, 4, 10, QLatin1Char('0')));
        if (!image.save(path))
            return QString();
        if (f == 1)
            first = path;
    }
    return first;
}

} // namespace

class TstClipMask : public QObject {
    Q_OBJECT

private:
    frmMain* m_pWindow = nullptr;
    frmClipPage* m_pPage = nullptr;
    std::unique_ptr<QTemporaryDir> m_pDir;
    CW_Instance m_pProject = nullptr;

    QString qstrPath(const QString& name) const { return QDir(m_pDir->path()).filePath(name); }
    Ui::frmClipPage& ui() { return m_pPage->form(); }
    frmViewerPreferences* pDialog() { return m_pWindow->findChild<frmViewerPreferences*>(); }
    frmMainGLWidget* pViewer() { return m_pWindow->pGetGLWidget(); }
    const CW_BaseClipInfo& base() { return *pcstctGetBaseClipInfo(m_pProject, 1); }
    const CW_ClipInfo& files() { return *pcstctGetClipInfo(m_pProject, 1); }

    void vRefresh()
    {
        m_pWindow->sltUpdateGUI(2);
        QCoreApplication::processEvents();
    }

    CW_Instance pOpenFirst(const QString& first)
    {
        m_pProject = standin::testing::pCreateProjectFromClip(first, "shot");
        ProjectManagerInstance::instance()->setInstance(m_pProject);
        vRefresh();
        return m_pProject;
    }

    // A project over count grey 200 x 100 files; the viewer at zoom 1 over the frame's top
    // left, so that whole image points fall on display pixels.
    CW_Instance pOpen(int count = 4)
    {
        pOpenFirst(testenv::qstrWriteSequence(qstrPath("folder"), "shot_", count, kiWidth, kiHeight));
        vResizeWindow(m_pProject, pViewer()->width(), pViewer()->height());
        vSetZoom(m_pProject, 1.0f);
        vSetOrigin(m_pProject, 0.0f, 0.0f);
        return m_pProject;
    }

    void vSetBase(const std::function<void(CW_BaseClipInfo&)>& edit)
    {
        CW_BaseClipInfo copy = base();
        edit(copy);
        vSetBaseClipInfo(m_pProject, 1, copy);
        vRefresh();
    }

    void vSetMargins(const Margins& m)
    {
        vSetBase([&](CW_BaseClipInfo& b) {
            b.uiBorderLeft = m.l;
            b.uiBorderRight = m.r;
            b.uiBorderTop = m.t;
            b.uiBorderBottom = m.b;
        });
    }

    Margins stored() { return {base().uiBorderLeft, base().uiBorderRight, base().uiBorderTop, base().uiBorderBottom}; }

    void vType(QLineEdit* edit, const QString& text)
    {
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
    }

    // The viewer pixel the engine maps nearest to an image point (rows of the field for a clip
    // of separated fields).
    QPoint at(double x, double y)
    {
        QPoint best;
        double bestX = 1e9, bestY = 1e9;
        for (int d = 0; d < std::max(pViewer()->width(), pViewer()->height()); ++d) {
            float ix = 0.0f, iy = 0.0f;
            convertDisplayToImageCoordinates(m_pProject, d, d, ix, iy);
            if (std::fabs(ix - x) < bestX) {
                bestX = std::fabs(ix - x);
                best.setX(d);
            }
            if (std::fabs(iy - y) < bestY) {
                bestY = std::fabs(iy - y);
                best.setY(d);
            }
        }
        return best;
    }

    // A press at one image point and a drag to another, the modifiers held throughout.
    void vDrag(QPointF from, QPointF to, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::mousePress(pViewer(), Qt::LeftButton, modifiers, at(from.x(), from.y()));
        const QPoint target = at(to.x(), to.y());
        QMouseEvent move(QEvent::MouseMove, QPointF(target), pViewer()->mapToGlobal(QPointF(target)), Qt::NoButton,
            Qt::LeftButton, modifiers);
        QCoreApplication::sendEvent(pViewer(), &move);
        QTest::mouseRelease(pViewer(), Qt::LeftButton, modifiers, target);
        QCoreApplication::processEvents();
    }

    void vShowTab(QTabWidget* tabs, const QString& caption)
    {
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->tabText(i) == caption)
                tabs->setCurrentIndex(i);
    }

    void vChooseFilmType(const QString& name)
    {
        const int index = ui().filmTypeCombo->findText(name);
        QVERIFY(index >= 0);
        testenv::vChooseInList(ui().filmTypeCombo, index);
    }

    void vClickBox(QAbstractButton* box) { QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2)); }

private slots:
    void initTestCase()
    {
        pGetUserSettings()->setValue(QStringLiteral("FirstRun"), false);
        m_pWindow = new frmMain();
        m_pWindow->sltConfigureGUI();
        m_pWindow->resize(1300, 1000);
        m_pWindow->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_pWindow));
        m_pPage = m_pWindow->findChild<frmClipPage*>();
        QVERIFY(m_pPage);
        QVERIFY(pDialog());
        vShowTab(m_pWindow->pGetModuleTabWidget(), "Clip");
    }
    void cleanupTestCase() { delete m_pWindow; }
    void init() { m_pDir = std::make_unique<QTemporaryDir>(); }
    void cleanup()
    {
        pDialog()->hide();
        ProjectManagerInstance::instance()->setInstance(nullptr);
        m_pWindow->sltUpdateGUI(1);
        m_pProject = nullptr;
        standin::testing::vReset();
        for (const char* key : {"ViewerGridX", "ViewerGridY", "ViewerTrace", "ViewerSkip", "ViewerPX", "ViewerPY",
                 "FilmGamma", "VideoGamma"})
            pGetUserSettings()->remove(QLatin1String(key));
        QCoreApplication::processEvents();
    }

    // Typed margins limit the opposite edge, so that a pixel of picture always remains.
    void maskEditsLimitEachOther()
    {
        pOpen();
        QCOMPARE(m_pPage->iGetClipMaskLeftMaximum(), kiWidth - 1);
        vType(ui().iedtCameraCropRight, "150");
        QCOMPARE(m_pPage->iGetClipMaskLeftMaximum(), kiWidth - 150 - 1);
        vType(ui().iedtCameraCropLeft, "60");
        QCOMPARE(ui().iedtCameraCropLeft->text(), QStringLiteral("49"));
        vType(ui().iedtCameraCropTop, "99");
        QCOMPARE(m_pPage->iGetClipMaskBottomMaximum(), 0);
        const Margins m = stored();
        QCOMPARE(m.l, 49u);
        QCOMPARE(m.r, 150u);
        QCOMPARE(m.t, 99u);
        QCOMPARE(m.b, 0u);
    }

    // The dialog mirrors the page both ways, takes the page's ranges, and whatever its edit
    // holds, the stored mask keeps a pixel of picture.
    void dialogMirrorsTheMask()
    {
        pOpen();
        m_pWindow->actViewerPreferences->trigger();
        QTRY_VERIFY(pDialog()->isVisible());
        Ui::frmViewerPreferences& d = pDialog()->form();
        vType(d.editMaskTop, "12");
        QCOMPARE(ui().iedtCameraCropTop->text(), QStringLiteral("12"));
        QCOMPARE(stored().t, 12u);
        vType(ui().iedtCameraCropRight, "150");
        QCOMPARE(d.editMaskRight->text(), QStringLiteral("150"));
        QCOMPARE(d.editMaskLeft->pGetValidator()->top(), kiWidth - 150 - 1);
        // Text that reaches the edit past its validator.
        d.editMaskLeft->setText(QStringLiteral("199"));
        pDialog()->updateMaskLeft();
        QCOMPARE(stored().l, unsigned(kiWidth - 150 - 1));
        QCOMPARE(ui().iedtCameraCropLeft->text(), QStringLiteral("49"));
        QCOMPARE(d.editMaskLeft->text(), QStringLiteral("49"));
        // A drag in the viewer shows in the dialog as it goes, ranges included.
        vDrag(QPointF(200 - 150, 50), QPointF(200 - 140, 50));
        QCOMPARE(stored().r, 140u);
        QCOMPARE(d.editMaskRight->text(), QStringLiteral("140"));
        QCOMPARE(d.editMaskLeft->pGetValidator()->top(), kiWidth - 140 - 1);
    }

    // The stored mask leaves a pixel even when the edits hold what their ranges never
    // allowed (ranges not yet set up).
    void storeKeepsAPixelOfPicture()
    {
        pOpen();
        ui().iedtCameraCropLeft->vSetRange(INT_MIN, INT_MAX);
        ui().iedtCameraCropRight->vSetRange(INT_MIN, INT_MAX);
        ui().iedtCameraCropRight->setText(QStringLiteral("300"));
        ui().iedtCameraCropLeft->setText(QStringLiteral("300"));
        m_pPage->sltStoreParameters();
        QCOMPARE(stored().l, unsigned(kiWidth - 1));
        QCOMPARE(stored().r, 0u);
    }

    // Which edges a press grabs: corners take both, ties go to left and top for the corner
    // pairs and to bottom for the vertical pair; the drag moves what was grabbed by whole
    // pixels.
    void pressGrabsEdges_data()
    {
        QTest::addColumn<Margins>("margins");
        QTest::addColumn<QPointF>("press");
        QTest::addColumn<QPointF>("drag");
        QTest::addColumn<Margins>("expected");
        QTest::newRow("top-left corner") << Margins {10, 10, 10, 10} << QPointF(10, 10) << QPointF(5, 7)
                                         << Margins {15, 10, 17, 10};
        QTest::newRow("bottom-right corner")
            << Margins {10, 10, 10, 10} << QPointF(190, 90) << QPointF(-5, -6) << Margins {10, 15, 10, 16};
        QTest::newRow("left edge alone") << Margins {10, 10, 10, 10} << QPointF(11, 50) << QPointF(3, 9)
                                         << Margins {13, 10, 10, 10};
        QTest::newRow("left and right tie: left")
            << Margins {98, 98, 0, 0} << QPointF(100, 50) << QPointF(1, 0) << Margins {99, 98, 0, 0};
        QTest::newRow("top and bottom tie: bottom")
            << Margins {0, 0, 48, 48} << QPointF(100, 50) << QPointF(0, 1) << Margins {0, 0, 48, 47};
        QTest::newRow("four-way tie: left and top")
            << Margins {98, 98, 48, 48} << QPointF(100, 50) << QPointF(1, 1) << Margins {99, 98, 49, 48};
        QTest::newRow("drag clamped at the opposite edge")
            << Margins {10, 10, 10, 10} << QPointF(10, 50) << QPointF(500, 0) << Margins {189, 10, 10, 10};
        QTest::newRow("away from every edge")
            << Margins {10, 10, 10, 10} << QPointF(100, 50) << QPointF(5, 5) << Margins {10, 10, 10, 10};
    }
    void pressGrabsEdges()
    {
        QFETCH(Margins, margins);
        QFETCH(QPointF, press);
        QFETCH(QPointF, drag);
        QFETCH(Margins, expected);
        pOpen();
        vSetMargins(margins);
        vDrag(press, press + drag);
        const Margins m = stored();
        QCOMPARE(m.l, expected.l);
        QCOMPARE(m.r, expected.r);
        QCOMPARE(m.t, expected.t);
        QCOMPARE(m.b, expected.b);
    }

    // Shift+Ctrl drags at a tenth of the pointer's pace: 100 pixels move the edge by 10.
    void fineDragMovesATenth_data()
    {
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<unsigned int>("left");
        QTest::newRow("Shift+Ctrl") << int(Qt::ShiftModifier | Qt::ControlModifier) << 10u;
        QTest::newRow("plain") << int(Qt::NoModifier) << 100u;
        QTest::newRow("Ctrl alone") << int(Qt::ControlModifier) << 100u;
    }
    void fineDragMovesATenth()
    {
        QFETCH(int, modifiers);
        QFETCH(unsigned int, left);
        pOpen();
        vDrag(QPointF(0, 50), QPointF(100, 50), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(stored().l, left);
    }

    // On a clip of separated fields the bottom margin counts frame lines: the upper field
    // (first of frame 0) gives even margins, the lower field (frame 1) odd ones.
    void fieldsGiveEvenAndOddBottomMargins_data()
    {
        QTest::addColumn<unsigned int>("frame");
        QTest::addColumn<unsigned int>("bottom");
        QTest::newRow("first field") << 0u << 6u;
        QTest::newRow("second field") << 1u << 5u;
    }
    void fieldsGiveEvenAndOddBottomMargins()
    {
        QFETCH(unsigned int, frame);
        QFETCH(unsigned int, bottom);
        pOpen(4);
        vSetBase([](CW_BaseClipInfo& b) {
            b.iFieldMode = 1;
            b.uiHeight = kiHeight / 2;
            b.uiCount = 8;
            b.uiBorderBottom = 10;
        });
        QVERIFY(bMakeFrameCurrent(m_pProject, frame));
        vRefresh();
        // The bottom edge on both fields: field row 45 (frame lines 90 and 91).
        vDrag(QPointF(100, 45), QPointF(100, 47));
        QCOMPARE(stored().b, bottom);
        QCOMPARE(stored().b % 2, frame == 0 ? 0u : 1u);
    }

    // The cursor tells where a press would grab; the pan tool's presses go to the engine.
    void cursorAndEngineTools()
    {
        pOpen();
        vSetMargins({10, 10, 10, 10});
        bool redraw = false;
        CW_CURSOR cursor = -1;
        m_pPage->mouseMove(10.0f, 50.0f, 0, redraw, cursor);
        QCOMPARE(cursor, 8);
        m_pPage->mouseMove(100.0f, 50.0f, 0, redraw, cursor);
        QCOMPARE(cursor, 0);
        m_pWindow->actPanTool->trigger();
        QCOMPARE(eGetCurrentToolType(m_pProject), CW_TOOL_PAN);
        const float originBefore = fGetOriginOffsetX(m_pProject);
        vDrag(QPointF(10, 50), QPointF(40, 50));
        QVERIFY(fGetOriginOffsetX(m_pProject) != originBefore);
        QCOMPARE(stored().l, 10u);
        m_pWindow->actPointerTool->trigger();
    }

    // Mask edits, drags and the dialog's edits keep a frame rate that is none of the choices.
    void maskChangesKeepTheFrameRate()
    {
        pOpen();
        vSetBase([](CW_BaseClipInfo& b) { b.fFrameRate = 27.0f; });
        vType(ui().iedtCameraCropTop, "5");
        QCOMPARE(base().fFrameRate, 27.0f);
        vDrag(QPointF(0, 50), QPointF(20, 50));
        QCOMPARE(stored().l, 20u);
        QCOMPARE(base().fFrameRate, 27.0f);
        m_pWindow->actViewerPreferences->trigger();
        vType(pDialog()->form().editMaskBottom, "4");
        QCOMPARE(stored().b, 4u);
        QCOMPARE(base().fFrameRate, 27.0f);
    }

    // The crop window darkens the margins in the viewer; the picture inside stays as it is.
    void cropWindowIsDrawn()
    {
        pOpen();
        pViewer()->updateGL();
        QCoreApplication::processEvents();
        const QImage before = pViewer()->grabFramebuffer();
        vSetMargins({40, 0, 0, 0});
        pViewer()->updateGL();
        QCoreApplication::processEvents();
        const QImage after = pViewer()->grabFramebuffer();
        const QPoint margin = at(20, 50);
        const QPoint inside = at(100, 50);
        QVERIFY2(qGray(after.pixel(margin)) + 20 < qGray(before.pixel(margin)),
            qPrintable(QStringLiteral("%1 -> %2").arg(qGray(before.pixel(margin))).arg(qGray(after.pixel(margin)))));
        QCOMPARE(qGray(after.pixel(inside)), qGray(before.pixel(inside)));
    }

    void accessorsReplaceZero_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("expected");
        QTest::newRow("grid x") << "ViewerGridX" << 10;
        QTest::newRow("grid y") << "ViewerGridY" << 10;
        QTest::newRow("trace") << "ViewerTrace" << 5;
        QTest::newRow("skip keeps 0") << "ViewerSkip" << 0;
    }
    void accessorsReplaceZero()
    {
        QFETCH(QString, key);
        QFETCH(int, expected);
        const std::map<QString, int (*)(int)> accessors = {{"ViewerGridX", &frmViewerPreferences::iAccessViewerGridX},
            {"ViewerGridY", &frmViewerPreferences::iAccessViewerGridY},
            {"ViewerTrace", &frmViewerPreferences::iAccessViewerTrace},
            {"ViewerSkip", &frmViewerPreferences::iAccessViewerSkip}};
        QCOMPARE(accessors.at(key)(0), expected);
        QCOMPARE(pGetUserSettings()->value(key).toInt(), expected);
        QCOMPARE(accessors.at(key)(INT_MIN), expected);
        QCOMPARE(accessors.at(key)(7), 7);
        QCOMPARE(accessors.at(key)(INT_MIN), 7);
    }

    // With a clip of 40 frames the trace takes 1 to 40 and the skip 0 to 20.
    void rangesFollowTheClipLength()
    {
        pOpen(40);
        m_pWindow->actViewerPreferences->trigger();
        QTRY_VERIFY(pDialog()->isVisible());
        const Ui::frmViewerPreferences& d = pDialog()->form();
        QCOMPARE(d.editTrace->pGetValidator()->bottom(), 1);
        QCOMPARE(d.editTrace->pGetValidator()->top(), 40);
        QCOMPARE(d.editSkip->pGetValidator()->bottom(), 0);
        QCOMPARE(d.editSkip->pGetValidator()->top(), 20);
        QCOMPARE(d.editGridX->text(), QStringLiteral("10"));
        QCOMPARE(d.editTrace->text(), QStringLiteral("5"));
        QCOMPARE(d.editSkip->text(), QStringLiteral("0"));
    }

    // A grid edit is stored and drawn at once, and a dialog made afresh (the next run) shows it.
    void gridChangeRedrawsAndPersists()
    {
        pOpen();
        m_pWindow->actViewerPreferences->trigger();
        QSignalSpy drawn(pViewer(), &frmMainGLWidget::frameDrawn);
        vType(pDialog()->form().editGridX, "7");
        QTRY_VERIFY_WITH_TIMEOUT(drawn.count() > 0, 2000);
        QCOMPARE(pGetUserSettings()->value("ViewerGridX").toInt(), 7);
        QCOMPARE(frmViewerPreferences::iGetViewerGridX(), 7);
        {
            frmViewerPreferences next(m_pWindow);
            QCOMPARE(next.form().editGridX->text(), QStringLiteral("7"));
            // Skip is stored only when the dialog goes, with the program.
            next.form().editSkip->setText(QStringLiteral("3"));
            QVERIFY(!pGetUserSettings()->contains("ViewerSkip"));
        }
        QCOMPARE(pGetUserSettings()->value("ViewerSkip").toInt(), 3);
    }

    // A dialog opens where it was stored; without a stored place it takes the main window's
    // proposal and stores it; once placed it stays; without a project it hides.
    void dialogPosition()
    {
        pGetUserSettings()->setValue("ViewerPX", 123);
        pGetUserSettings()->setValue("ViewerPY", 145);
        {
            frmViewerPreferences stored(m_pWindow);
            stored.vLoadValues(2, 40, QPoint(500, 400));
            stored.show();
            QTRY_COMPARE(stored.pos(), QPoint(123, 145));
        }
        pGetUserSettings()->remove("ViewerPX");
        pGetUserSettings()->remove("ViewerPY");
        {
            frmViewerPreferences fresh(m_pWindow);
            QCOMPARE(fresh.pos(), QPoint(0, 0));
            fresh.vLoadValues(2, 40, QPoint(500, 400));
            QCOMPARE(fresh.pos(), QPoint(500, 400));
            QCOMPARE(pGetUserSettings()->value("ViewerPX").toInt(), 500);
            QCOMPARE(pGetUserSettings()->value("ViewerPY").toInt(), 400);
            fresh.vLoadValues(2, 40, QPoint(600, 300));
            QCOMPARE(fresh.pos(), QPoint(500, 400));
        }
        pOpen();
        m_pWindow->actViewerPreferences->trigger();
        QTRY_VERIFY(pDialog()->isVisible());
        ProjectManagerInstance::instance()->setInstance(nullptr);
        m_pWindow->sltUpdateGUI(1);
        QVERIFY(!pDialog()->isVisible());
        QVERIFY(!m_pWindow->actViewerPreferences->isEnabled());
    }

    // "Custom" takes the ratio in the edit; another type shows its own; a name the combo
    // lacks selects nothing.
    void filmType()
    {
        pOpen();
        vSetBase([](CW_BaseClipInfo& b) {
            b.filmType = CW_FilmTypeFactory::byName("PAL");
            b.dPixelAspectRatio = 1.5;
        });
        QVERIFY(!ui().parEditBox->isEnabled());
        QCOMPARE(ui().parEditBox->text(), QStringLiteral("1.5"));
        vChooseFilmType("Custom");
        QVERIFY(ui().parEditBox->isEnabled());
        QCOMPARE(base().filmType.strName, std::string("Custom"));
        QCOMPARE(base().dPixelAspectRatio, 1.5);
        vChooseFilmType("HD 1080");
        QVERIFY(!ui().parEditBox->isEnabled());
        QCOMPARE(base().filmType.strName, std::string("HD 1080"));
        // (1920 / 1080) / (200 / 100)
        QCOMPARE(ui().parEditBox->text(), QStringLiteral("0.888889"));
        QCOMPARE(base().fFrameRate, 25.0f);
        vSetBase([](CW_BaseClipInfo& b) { b.filmType.strName = "Super 35"; });
        QCOMPARE(ui().filmTypeCombo->currentIndex(), -1);
    }

    void firstFileName_data()
    {
        QTest::addColumn<int>("first");
        QTest::addColumn<QString>("expected");
        QTest::newRow("padded") << 7 << "/clips/shot_0007.dpx";
        QTest::newRow("wider than the padding") << 12345 << "/clips/shot_12345.dpx";
    }
    void firstFileName()
    {
        QFETCH(int, first);
        QFETCH(QString, expected);
        CW_ClipInfo info;
        info.qstrFolder = "/clips/";
        info.qstrFileName = "shot_";
        info.iThirdNumber = 4;
        info.iFirstFileNumber = first;
        info.qstrThirdPart = ".dpx";
        QCOMPARE(frmClipPage::qstrFirstFileName(info), expected);
    }

    // Log on a linear clip: "Negative Gamma" from "FilmGamma" (0.6 unset), all five edits on;
    // Panalog turns them off but loads the film gamma too.
    void colourSpaceButtons_data()
    {
        QTest::addColumn<QVariant>("filmGamma");
        QTest::addColumn<QString>("gamma");
        QTest::newRow("unset") << QVariant() << "0.6";
        QTest::newRow("set") << QVariant(0.45) << "0.45";
    }
    void colourSpaceButtons()
    {
        QFETCH(QVariant, filmGamma);
        QFETCH(QString, gamma);
        if (filmGamma.isValid())
            pGetUserSettings()->setValue("FilmGamma", filmGamma);
        pOpenFirst(qstrWriteCodes(qstrPath("scans"), "scan_", 2, {95, 685}));
        vShowTab(ui().tabExtraControls, "Colorspace");
        QVERIFY(ui().rbtnLogColorspace->isEnabled());
        QCOMPARE(ui().lblGamma->text(), QStringLiteral("Video Gamma"));
        QVERIFY(!ui().dedtBlackPoint->isEnabled());
        vClickBox(ui().rbtnLogColorspace);
        QCOMPARE(ui().lblGamma->text(), QStringLiteral("Negative Gamma"));
        QCOMPARE(ui().dedtGamma->text(), gamma);
        for (QWidget* edit :
            {ui().dedtGamma, ui().dedtBlackPoint, ui().dedtWhitePoint, ui().dedtOffset, ui().dedtSoftclip})
            QVERIFY(edit->isEnabled());
        QCOMPARE(files().colourspace.iInputColourspace, 1);
        QCOMPARE(files().colourspace.fGamma, gamma.toFloat());
        vClickBox(ui().rbtnPanalogColorspace);
        QCOMPARE(files().colourspace.iInputColourspace, 2);
        QCOMPARE(ui().dedtGamma->text(), gamma);
        for (QWidget* edit :
            {ui().dedtGamma, ui().dedtBlackPoint, ui().dedtWhitePoint, ui().dedtOffset, ui().dedtSoftclip})
            QVERIFY(!edit->isEnabled());
        vShowTab(ui().tabExtraControls, "Settings");
    }

    // The two conversion boxes exclude each other on screen and in the description, and the
    // type delivered is always the one the boxes show.
    void conversionBoxes()
    {
        pOpenFirst(qstrWriteCodes(qstrPath("scans"), "scan_", 2, {95, 685}));
        vShowTab(ui().tabExtraControls, "Colorspace");
        QCOMPARE(files().iImageType, 3);
        vClickBox(ui().rbtnLogColorspace);
        vClickBox(ui().chkbxConvertPixelsToFloat);
        QCOMPARE(files().iImageType, 8);
        vClickBox(ui().chkbxConvertPixelsTo8Bit);
        QVERIFY(!ui().chkbxConvertPixelsToFloat->isChecked());
        QVERIFY(!files().colourspace.bConvertToFloat);
        QVERIFY(files().colourspace.bConvertTo8Bit);
        QCOMPARE(files().iImageType, 1);
        vClickBox(ui().chkbxConvertPixelsToFloat);
        QVERIFY(!ui().chkbxConvertPixelsTo8Bit->isChecked());
        QVERIFY(!files().colourspace.bConvertTo8Bit);
        QCOMPARE(files().iImageType, 8);
        // Neither box: the files' own 16 bits.
        vClickBox(ui().chkbxConvertPixelsToFloat);
        QVERIFY(!files().colourspace.bConvertToFloat && !files().colourspace.bConvertTo8Bit);
        QCOMPARE(files().iImageType, 3);
        // Without a conversion the boxes do not matter: the files' type.
        vClickBox(ui().chkbxConvertPixelsTo8Bit);
        vClickBox(ui().rbtnLinearColorspace);
        QCOMPARE(files().iImageType, 3);
        vShowTab(ui().tabExtraControls, "Settings");
    }

    // 8-bit files under a log conversion: UInt16 with neither box, the files' UInt8 once the
    // float box is off again.
    void eightBitFilesUnderAConversion()
    {
        pOpen(2);
        QCOMPARE(files().iImageType, 1);
        m_pPage->rbtnLogColorspace_clicked();
        QCOMPARE(files().iImageType, 3);
        ui().chkbxConvertPixelsToFloat->setChecked(true);
        m_pPage->chkbxConvertPixelsToFloat_clicked();
        QCOMPARE(files().iImageType, 8);
        ui().chkbxConvertPixelsToFloat->setChecked(false);
        m_pPage->chkbxConvertPixelsToFloat_clicked();
        QCOMPARE(files().iImageType, 3);
        m_pPage->rbtnLinearColorspace_clicked();
        QCOMPARE(files().iImageType, 1);
    }

    // Code values at reference black (95) and white (685) of a 16-bit log scan read as 0 and 1
    // of linear light, in the float working type and on screen.
    void logScanIsLinearised()
    {
        const std::vector<int> codes {95, 685, 390, 130, 200, 300, 470, 560, 640};
        const QString first = qstrWriteCodes(qstrPath("scans"), "scan_", 2, codes);
        pOpenFirst(first);
        vShowTab(ui().tabExtraControls, "Colorspace");
        vClickBox(ui().rbtnLogColorspace);
        vClickBox(ui().chkbxConvertPixelsToFloat);
        const QImage worked = standin::testing::imgReadThroughConversion(first);
        QCOMPARE(worked.format(), QImage::Format_RGBA32FPx4);
        const float* row = reinterpret_cast<const float*>(worked.constScanLine(0));
        QVERIFY2(std::fabs(row[0]) < 0.01f, qPrintable(QString::number(row[0])));
        QVERIFY2(std::fabs(row[4] - 1.0f) < 0.01f, qPrintable(QString::number(row[4])));
        // Halfway in code values is far below halfway in light.
        QVERIFY(row[8] > 0.05f && row[8] < 0.3f);
        // Every patch as the film-scan formula gives it: 0.002 density a code at a negative
        // gamma of 0.6, black lifted to 0 and white held at 1.
        const auto film = [](double code) { return std::pow(10.0, (code - 685.0) * 0.002 / 0.6); };
        for (std::size_t x = 0; x < codes.size(); ++x) {
            const double expected = (film(codes[x]) - film(95.0)) / (1.0 - film(95.0));
            QVERIFY2(std::fabs(row[4 * x] - expected) < 2e-4 + 2e-3 * expected,
                qPrintable(QStringLiteral("code %1 reads %2, not %3").arg(codes[x]).arg(row[4 * x]).arg(expected)));
        }
        const QImage shown = standin::testing::imgGetClipFrame(m_pProject, 1, 0);
        QVERIFY(!shown.isNull());
        QVERIFY2(qGray(shown.pixel(0, 0)) <= 2, qPrintable(QString::number(qGray(shown.pixel(0, 0)))));
        QVERIFY2(qGray(shown.pixel(1, 0)) >= 253, qPrintable(QString::number(qGray(shown.pixel(1, 0)))));
        // Back to linear with gamma 1: the stored values themselves.
        vClickBox(ui().rbtnLinearColorspace);
        QVERIFY(standin::testing::imgReadThroughConversion(first).isNull());
        QVERIFY(std::abs(qGray(standin::testing::imgGetClipFrame(m_pProject, 1, 0).pixel(0, 0)) - 24) <= 1);
        vShowTab(ui().tabExtraControls, "Settings");
    }
};

PLINTRA_TEST_MAIN(TstClipMask)
#include "tst_clipmask.moc"
