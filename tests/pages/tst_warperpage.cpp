// The Warper page in the real main window over the generated plane clip with a tracked
// layer: a typed coefficient as one undo step, the resets, the nudge of a picked mesh point,
// Render This with the "Warped" clip and how far a moved point carries its content, the
// frames a run covers, the overlay's key-frame labels and the key map.
#include "InsertPageFixture.h"
#include "TestEnvironment.h"
#include "pages/DerivedClipNames.h"

#include "NewClipAnswer.h"
#include "ProjectFixtures.h"
#include "app/ShellAccessors.h"
#include "pages/compositing/frmWarperPage.h"
#include "pages/removal/RegionRenderRuns.h"
#include "standin/files/ClipFrames.h"
#include "standin/media/FrameFile.h"
#include "standin/media/ImageFile.h"
#include "standin/imaging/MeshWarp.h"
#include "standin/imaging/Warp.h"
#include "velmor/layerproperties.h"
#include "widgets/CWKLineEditDouble.h"

#include <QCheckBox>
#include <QFile>
#include <QTabWidget>
#include <QTimer>
#include <QWheelEvent>
#include <cmath>
#include <thread>

namespace {

using standin::imaging::MeshTerm;
using standin::imaging::MeshWeights;

constexpr int kiBlobWidth = 160;
constexpr int kiBlobHeight = 128;

// Frames blob.1001.png ...: a grey ground with a bright Gaussian spot (sigma 1.5 px) at the
// centre mesh point's rest position.
QString qstrWriteBlob(const QString& folder, int frames, double cx, double cy)
{
    QDir().mkpath(folder);
    for (int k = 0; k < frames; ++k) {
        QImage image(kiBlobWidth, kiBlobHeight, QImage::Format_RGB32);
        for (int y = 0; y < kiBlobHeight; ++y)
            for (int x = 0; x < kiBlobWidth; ++x) {
                const double r2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
                const int v = int(std::lround(40.0 + 200.0 * std::exp(-r2 / (2 * 1.5 * 1.5))));
                image.setPixel(x, y, qRgb(v, v, v));
            }
        if (!image.save(QDir(folder).filePath(QStringLiteral("blob.%1.png").arg(1001 + k))))
            return QString();
    }
    return QDir(folder).filePath(QStringLiteral("blob.1001.png"));
}

// Frames of colours that differ in every channel (and in alpha, when asked), so that a
// channel swapped or dropped on the way to the file shows.
QString qstrWriteColours(const QString& folder, int frames, bool alpha)
{
    QDir().mkpath(folder);
    for (int k = 0; k < frames; ++k) {
        QImage image(kiBlobWidth, kiBlobHeight, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        for (int y = 0; y < kiBlobHeight; ++y)
            for (int x = 0; x < kiBlobWidth; ++x)
                image.setPixel(x, y,
                    qRgba((x * 7 + k) % 256, (y * 5) % 256, (x * y + 40) % 256, alpha ? 80 + (x + y) % 176 : 255));
        if (!image.save(QDir(folder).filePath(QStringLiteral("colours.%1.png").arg(1001 + k))))
            return QString();
    }
    return QDir(folder).filePath(QStringLiteral("colours.1001.png"));
}

} // namespace

class TstWarperPage : public QObject {
    Q_OBJECT

private:
    InsertPageWindow m_w;
    QTemporaryDir m_dir;
    frmWarperPage* m_pPage = nullptr;
    int m_iPlate = 0;

    CW_Instance project() const { return m_w.pProject; }
    CW_WarperParameterSet* w() const { return pGetWarperParameters(project(), m_w.iLayer); }
    template <class T> T* pChild(const char* name) const { return m_pPage->findChild<T*>(QLatin1String(name)); }
    CWKLineEditDouble* pEdit(const char* name) const { return pChild<CWKLineEditDouble>(name); }
    QPushButton* pMainButton(const char* name) const
    {
        return m_w.pWindow->findChild<QPushButton*>(QLatin1String(name));
    }

    MeshWeights meshNow() const
    {
        MeshWeights mesh;
        const float f = float(uiGetFrameNumber(project()));
        for (int k = 0; k < standin::imaging::kiMeshPoints; ++k) {
            mesh.afX[std::size_t(k)] = w()->apMeshX[std::size_t(k)]->valueAt(f);
            mesh.afY[std::size_t(k)] = w()->apMeshY[std::size_t(k)]->valueAt(f);
        }
        return mesh;
    }
    double dCoefficient(MeshTerm term) const
    {
        return standin::imaging::arrMeshCoefficients(meshNow())[std::size_t(term)];
    }
    void vRefresh()
    {
        m_w.pWindow->sltUpdateGUI(2);
        QCoreApplication::processEvents();
    }
    bool bUndoOnce()
    {
        bool reRender = false;
        return bUndo(project(), reRender);
    }
    std::vector<standin::LoggedStep> vecWarpSteps() const
    {
        std::vector<standin::LoggedStep> steps;
        for (const standin::LoggedStep& step : standin::testing::vecGetStepLog(project()))
            if (step.strOperation.find("WarpSelection") != std::string::npos)
                steps.push_back(step);
        return steps;
    }
    // Picks the mesh point (row, column) in the viewer as the page passes a press on.
    void vPick(int row, int column)
    {
        const CW_BaseClipInfo* main = pcstctGetBaseClipInfo(project(), 1);
        double x = 0.0;
        double y = 0.0;
        standin::imaging::vMeshRestPosition(int(main->uiWidth), int(main->uiHeight), row, column, x, y);
        bool redraw = false;
        bool menu = false;
        bool items[32] = {};
        m_pPage->mousePress(float(x), float(y), 0x20, redraw, menu, items);
        m_pPage->mouseRelease(float(x), float(y), 0x20, redraw);
        vRefresh();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(m_w.bMakeInsert());
        m_pPage = m_w.pWindow->findChild<frmWarperPage*>();
        QVERIFY(m_pPage);
    }

    void init()
    {
        const QString plate = testenv::qstrWriteTrackingClip(
            m_dir.filePath(QStringLiteral("plate%1").arg(++m_iPlate)), CW_MOTION_TRANSLATION, insertpage::kiFrames);
        QVERIFY(!plate.isEmpty());
        pGetViewOptionsManager()->setRenderOnParameterChange(false);
        m_w.iOpenWithTrackedLayer(plate);
        // Entering the page, as the user does, shows the mesh.
        m_w.vShowTab(QStringLiteral("Insert"));
        m_w.vShowTab(QStringLiteral("Warp"));
        QVERIFY(pGetViewOptionsManager()->showWarperMesh);
        vRefresh();
    }

    void cleanup()
    {
        standin::testing::vSetCallHook("bWarpSelectionCurrentFrame", {});
        m_w.vClose();
    }

    void cleanupTestCase() { m_w.vDestroy(); }

    // Typing 0.5 into Top X puts 0.5 of the top field into the mesh, the edit reads it back,
    // and one undo takes it out again.
    void typedCoefficientIsOneStep()
    {
        const unsigned long long before = uiGetUndoHistoryPosition(project());
        QVERIFY(pEdit("dedtWarpTopX")->isEnabled());
        insertpage::vTypeInto(pEdit("dedtWarpTopX"), QStringLiteral("0.5"));
        vRefresh();
        QCOMPARE(pEdit("dedtWarpTopX")->text(), QStringLiteral("0.5"));
        QVERIFY(std::fabs(dCoefficient(MeshTerm::YHA) - 0.5) < 1e-5);
        QVERIFY(std::fabs(dCoefficient(MeshTerm::YHP)) < 1e-6);
        QVERIFY(bUndoOnce());
        QCOMPARE(uiGetUndoHistoryPosition(project()), before);
        QVERIFY(std::fabs(dCoefficient(MeshTerm::YHA)) < 1e-6);
    }

    // Whether the output clip's frame is the input's warped by the mesh as it is now.
    int iWorstDifferenceFromMesh(unsigned int frame) const
    {
        const CW_CLIP_ID output = w()->pOutputClip->valueAt(float(frame));
        const QImage rendered = standin::imgReadClipFrame(project(), output, frame);
        if (output == 0 || rendered.isNull())
            return 256;
        const auto input = standin::imaging::imgFromQImage(
            standin::imgReadClipFrame(project(), 1, frame).convertToFormat(QImage::Format_RGBA8888));
        auto map = standin::imaging::imgMeshWarpMap(meshNow(), input.width(), input.height(), input.width(), input.height());
        auto expected = map ? standin::imaging::imgRemap(input, *map, standin::imaging::Border::Clamp)
                            : standin::imaging::Result<standin::imaging::Image8>(standin::imaging::Failure {"map"});
        if (!expected)
            return 256;
        const QImage got = rendered.convertToFormat(QImage::Format_RGBA8888);
        int worst = 0;
        for (int y = 0; y < got.height(); ++y)
            for (int x = 0; x < got.width(); ++x)
                for (int c = 0; c < 3; ++c) {
                    const QRgb p = got.pixel(x, y);
                    const int v = c == 0 ? qRed(p) : c == 1 ? qGreen(p) : qBlue(p);
                    worst = std::max(worst, std::abs(v - int(expected->at(x, y, c))));
                }
        return worst;
    }

    // Ten wheel steps on Top X, each re-rendering the frame: one undo step for the gesture,
    // and the frame shown is the input warped by the final mesh.
    void wheelGestureIsOneStep()
    {
        pGetViewOptionsManager()->setRenderOnParameterChange(true);
        m_w.vGoTo(3);
        const unsigned long long before = uiGetUndoHistoryPosition(project());
        CWKLineEditDouble* edit = pEdit("dedtWarpTopX");
        edit->setFocus();
        const QPointF at(edit->width() / 2.0, edit->height() / 2.0);
        for (int step = 0; step < 10; ++step) {
            QTRY_VERIFY_WITH_TIMEOUT(edit->isEnabled(), 20000);
            QWheelEvent wheel(at, edit->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                Qt::NoScrollPhase, false);
            QApplication::sendEvent(edit, &wheel);
            QVERIFY(m_w.bWaitIdle());
        }
        const double final = dCoefficient(MeshTerm::YHA);
        QVERIFY2(std::fabs(final - 1.0) < 1e-5, qPrintable(edit->text()));
        QCOMPARE(edit->text(), QStringLiteral("1"));
        QTRY_COMPARE(eGetClipIDToDisplay(project()), w()->pOutputClip->valueAt(3.0f));
        QVERIFY(iWorstDifferenceFromMesh(3) <= 1);
        QVERIFY(bUndoOnce());
        QCOMPARE(uiGetUndoHistoryPosition(project()), before);
        QVERIFY(std::fabs(dCoefficient(MeshTerm::YHA)) < 1e-6);
    }

    // A mesh point dragged in the viewer while a render runs: the render the release asks for
    // is made once the run ends, so the frame shown follows the drag.
    void dragDuringARunIsRenderedAfterIt()
    {
        pGetViewOptionsManager()->setRenderOnParameterChange(true);
        standin::testing::vSetCallHook("bWarpSelectionCurrentFrame",
            [](unsigned int) { std::this_thread::sleep_for(std::chrono::milliseconds(300)); });
        m_w.vGoTo(2);
        QTest::mouseClick(pMainButton("btnRenderThis"), Qt::LeftButton);
        QVERIFY(bIsExecutingThreaded());
        const CW_BaseClipInfo* main = pcstctGetBaseClipInfo(project(), 1);
        double x = 0.0;
        double y = 0.0;
        standin::imaging::vMeshRestPosition(int(main->uiWidth), int(main->uiHeight), 8, 8, x, y);
        bool redraw = false;
        bool menu = false;
        bool items[32] = {};
        CW_CURSOR cursor = 0;
        m_pPage->mousePress(float(x), float(y), 0x20, redraw, menu, items);
        m_pPage->mouseMove(float(x + 6), float(y - 3), 0x20, redraw, cursor);
        m_pPage->mouseRelease(float(x + 6), float(y - 3), 0x20, redraw);
        QVERIFY(bIsExecutingThreaded());
        QTRY_COMPARE_WITH_TIMEOUT(vecWarpSteps().size(), std::size_t(2), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(m_w.bWaitIdle(), 20000);
        QVERIFY(std::fabs(meshNow().afX[8 * 17 + 8]) > 0.1f);
        QVERIFY(iWorstDifferenceFromMesh(2) <= 1);
    }

    // A restore keeps an edge edit's own spelling of its value; the twist edits are always
    // written anew.
    void restoreKeepsTheUsersSpelling()
    {
        insertpage::vTypeInto(pEdit("dedtWarpTopX"), QStringLiteral("0.50"));
        insertpage::vTypeInto(pEdit("dedtWarpTwistX"), QStringLiteral("0.30"));
        vRefresh();
        QCOMPARE(pEdit("dedtWarpTopX")->text(), QStringLiteral("0.50"));
        QCOMPARE(pEdit("dedtWarpTwistX")->text(), QStringLiteral("0.3"));
        QVERIFY(std::fabs(dCoefficient(MeshTerm::YHA) - 0.5) < 1e-5);
        // The output chooser lists the page's own derived clip once it is made.
        QVERIFY(m_w.bRun(pMainButton("btnRenderThis")));
        vRefresh();
        auto* output = pChild<QComboBox>("iccboxOutputClip");
        QCOMPARE(output->currentText(), qstrDerivedClipName(QStringLiteral("Warped"), 1, qstrGetClipName(project(), 1)));
    }

    // Coefficients typed and saved read back as typed once the project is opened again; the
    // ones never touched read 0, not the rounding of the mesh's float weights.
    void untouchedCoefficientsReadZeroAfterReopening()
    {
        const QMap<QString, QString> typed {{QStringLiteral("dedtWarpTopX"), QStringLiteral("0.5")},
            {QStringLiteral("dedtWarpRightY"), QStringLiteral("-0.25")},
            {QStringLiteral("dedtWarpTwistX"), QStringLiteral("0.3")}};
        for (auto it = typed.begin(); it != typed.end(); ++it)
            insertpage::vTypeInto(pEdit(qPrintable(it.key())), it.value());
        vRefresh();
        const QString path = m_dir.filePath(QStringLiteral("warped%1.pln").arg(m_iPlate));
        standin::testing::vSetProjectFilePath(project(), path);
        QVERIFY(bSaveProject(project()));
        const int layer = m_w.iLayer;
        m_w.vClose();
        m_w.pProject = testenv::pOpenProjectFile(path);
        QVERIFY(m_w.pProject);
        ProjectManagerInstance::instance()->setInstance(m_w.pProject);
        QVERIFY(bSetCurrentSelection(m_w.pProject, layer, false));
        m_w.vShowTab(QStringLiteral("Warp"));
        vRefresh();
        for (const char* name : {"dedtWarpTopX", "dedtWarpTopY", "dedtWarpBottomX", "dedtWarpBottomY", "dedtWarpRightX",
                 "dedtWarpRightY", "dedtWarpLeftX", "dedtWarpLeftY", "dedtWarpSqueezeX", "dedtWarpSqueezeY",
                 "dedtWarpTwistX", "dedtWarpTwistY"})
            QCOMPARE(pEdit(name)->text(), typed.value(QLatin1String(name), QStringLiteral("0")));
    }

    void newOutputClip_data()
    {
        QTest::addColumn<bool>("accept");
        QTest::newRow("made") << true;
        QTest::newRow("cancelled") << false;
    }

    // New.. offers a clip of the input clip's family (the parent fixed on its base clip); the
    // clip made is the output clip and Render This writes into it, no "Warped" clip made.
    void newOutputClip()
    {
        QFETCH(bool, accept);
        testenv::DialogDriver driver;
        testenv::NewClipAnswer answer;
        answer.vArm(driver, QStringLiteral("bent"), accept);
        pChild<QTabWidget>("tabWidget5")->setCurrentIndex(1);
        QTest::mouseClick(pChild<QPushButton>("btnNewOutputClip"), Qt::LeftButton);
        QTRY_VERIFY(answer.iParentShown != -1);
        QVERIFY(answer.bParentFixed);
        QCOMPARE(answer.iParentShown, int(eGetBaseClipID(project(), w()->pInputClip->valueAt(0.0f))));
        const CW_CLIP_ID made = eGetClipID(project(), QStringLiteral("bent"));
        if (!accept) {
            QCOMPARE(made, 0u);
            QCOMPARE(w()->pOutputClip->valueAt(0.0f), 0u);
            return;
        }
        QVERIFY(made != 0);
        QCOMPARE(eGetBaseClipID(project(), made), eGetBaseClipID(project(), w()->pInputClip->valueAt(0.0f)));
        QCOMPARE(w()->pOutputClip->valueAt(0.0f), made);
        QVERIFY(m_w.bRun(pMainButton("btnRenderThis")));
        QCOMPARE(w()->pOutputClip->valueAt(0.0f), made);
        QCOMPARE(
            eGetClipID(project(), qstrDerivedClipName(QStringLiteral("Warped"), 1, qstrGetClipName(project(), 1))), 0u);
        QVERIFY(QFile::exists(standin::qstrClipFramePath(project(), made, uiGetFrameNumber(project()))));
    }

    // Reset Warp takes the edges out and leaves the twist; Reset Whole Mesh clears all.
    void resets()
    {
        insertpage::vTypeInto(pEdit("dedtWarpTwistX"), QStringLiteral("0.3"));
        insertpage::vTypeInto(pEdit("dedtWarpTopX"), QStringLiteral("0.4"));
        insertpage::vTypeInto(pEdit("dedtWarpLeftY"), QStringLiteral("-0.2"));
        vRefresh();
        QVERIFY(std::fabs(dCoefficient(MeshTerm::XLA) + 0.2) < 1e-5);
        QTest::mouseClick(pChild<QPushButton>("btnResetWarp"), Qt::LeftButton);
        vRefresh();
        QVERIFY(std::fabs(dCoefficient(MeshTerm::YHA)) < 1e-5);
        QVERIFY(std::fabs(dCoefficient(MeshTerm::XLA)) < 1e-5);
        QVERIFY(std::fabs(dCoefficient(MeshTerm::AXY) - 0.3) < 1e-5);
        QCOMPARE(pEdit("dedtWarpTwistX")->text(), QStringLiteral("0.3"));
        QTest::mouseClick(pChild<QPushButton>("btnResetWholeMesh"), Qt::LeftButton);
        vRefresh();
        const MeshWeights mesh = meshNow();
        QCOMPARE(mesh, MeshWeights());
    }

    // A mesh point picked in the viewer: Up and Right move it by 0.1 cell, nothing else.
    void nudgeMovesThePickedPoint()
    {
        QVERIFY(!pChild<QPushButton>("btnNudgeUp")->isEnabled());
        vPick(8, 8);
        QVERIFY(pChild<QPushButton>("btnNudgeUp")->isEnabled());
        QTest::mouseClick(pChild<QPushButton>("btnNudgeUp"), Qt::LeftButton);
        QTest::mouseClick(pChild<QPushButton>("btnNudgeRight"), Qt::LeftButton);
        vRefresh();
        const int k = 8 * 17 + 8;
        MeshWeights expected;
        expected.afX[k] = 0.1f;
        expected.afY[k] = 0.1f;
        QCOMPARE(meshNow(), expected);
        QCOMPARE(pEdit("dedtSelectedPointY")->text(), QStringLiteral("0.1"));
    }

    // Render This registers and shows "Warped_<input>"; the centre point moved by (0.3, -0.25)
    // cells carries the spot there within half a pixel; pixels two cells away are the input's.
    void renderCarriesContentByTheMove()
    {
        double cx = 0.0;
        double cy = 0.0;
        standin::imaging::vMeshRestPosition(kiBlobWidth, kiBlobHeight, 8, 8, cx, cy);
        const QString blob = qstrWriteBlob(m_dir.filePath(QStringLiteral("blob%1").arg(m_iPlate)), 3, cx, cy);
        QVERIFY(!blob.isEmpty());
        m_w.pOpen(blob);
        m_w.iLayer = testenv::iDrawTrackingLayer(project(), {{20, 20}, {140, 20}, {140, 108}, {20, 108}});
        QVERIFY(m_w.iLayer != 0);
        m_w.vShowTab(QStringLiteral("Insert"));
        m_w.vShowTab(QStringLiteral("Warp"));
        vRefresh();
        vPick(8, 8);
        QVERIFY(pEdit("dedtSelectedPointX")->isEnabled());
        insertpage::vTypeInto(pEdit("dedtSelectedPointX"), QStringLiteral("0.3"));
        insertpage::vTypeInto(pEdit("dedtSelectedPointY"), QStringLiteral("-0.25"));
        vRefresh();
        QVERIFY(m_w.bRun(pMainButton("btnRenderThis")));
        const QString name = qstrDerivedClipName(QStringLiteral("Warped"), 1, qstrGetClipName(project(), 1));
        const CW_CLIP_ID output = eGetClipID(project(), name);
        QVERIFY2(output != 0, qPrintable(name));
        QTRY_COMPARE(eGetClipIDToDisplay(project()), output);
        const QImage out = standin::imgReadClipFrame(project(), output, 0);
        const QImage in = standin::imgReadClipFrame(project(), 1, 0);
        QVERIFY(!out.isNull() && !in.isNull());
        const double ex = cx + 0.3 * kiBlobWidth / 16.0;
        const double ey = cy + 0.25 * kiBlobHeight / 16.0;
        // The spot's peak: the brightest pixel, refined by a parabola through its neighbours.
        int px = int(ex);
        int py = int(ey);
        for (int y = int(ey) - 4; y <= int(ey) + 4; ++y)
            for (int x = int(ex) - 4; x <= int(ex) + 4; ++x)
                if (qRed(out.pixel(x, y)) > qRed(out.pixel(px, py))) {
                    px = x;
                    py = y;
                }
        const auto refine = [](double a, double b, double c) { return 0.5 * (a - c) / (a - 2 * b + c); };
        const double mx
            = px + refine(qRed(out.pixel(px - 1, py)), qRed(out.pixel(px, py)), qRed(out.pixel(px + 1, py)));
        const double my
            = py + refine(qRed(out.pixel(px, py - 1)), qRed(out.pixel(px, py)), qRed(out.pixel(px, py + 1)));
        QVERIFY2(std::hypot(mx - ex, my - ey) < 0.5,
            qPrintable(QStringLiteral("%1 %2 vs %3 %4").arg(mx).arg(my).arg(ex).arg(ey)));
        for (int y = 0; y < kiBlobHeight; ++y)
            for (int x = 0; x < kiBlobWidth; ++x)
                if (std::fabs(x - cx) > 2 * kiBlobWidth / 16.0 || std::fabs(y - cy) > 2 * kiBlobHeight / 16.0)
                    QCOMPARE(qRed(out.pixel(x, y)), qRed(in.pixel(x, y)));
    }

    // A render into TIFF writes the warped frame through our own writer, not the toolkit's,
    // whatever the frame's layout, and the file reads back as the warp of the input.
    void warpedFramesTakeTheFastWriter_data()
    {
        QTest::addColumn<bool>("alpha");
        QTest::newRow("opaque frames") << false;
        QTest::newRow("frames with alpha") << true;
    }
    void warpedFramesTakeTheFastWriter()
    {
        QFETCH(bool, alpha);
        const QString first = qstrWriteColours(
            m_dir.filePath(QStringLiteral("colours%1%2").arg(m_iPlate).arg(alpha ? "a" : "")), 2, alpha);
        QVERIFY(!first.isEmpty());
        m_w.pOpen(first);
        vSetDefaultFileExtension(project(), "tif");
        m_w.iLayer = testenv::iDrawTrackingLayer(project(), {{20, 20}, {140, 20}, {140, 108}, {20, 108}});
        QVERIFY(m_w.iLayer != 0);
        m_w.vShowTab(QStringLiteral("Insert"));
        m_w.vShowTab(QStringLiteral("Warp"));
        vRefresh();
        vPick(8, 8);
        insertpage::vTypeInto(pEdit("dedtSelectedPointX"), QStringLiteral("0.3"));
        insertpage::vTypeInto(pEdit("dedtSelectedPointY"), QStringLiteral("-0.25"));
        vRefresh();
        const std::uint64_t toolkitBefore = standin::imaging::uiToolkitEncodes();
        QVERIFY(m_w.bRun(pMainButton("btnRenderThis")));
        const CW_CLIP_ID output = w()->pOutputClip->valueAt(0.0f);
        QVERIFY(output != 0);
        const QString path = standin::qstrClipFramePath(project(), output, 0);
        QVERIFY2(path.endsWith(QLatin1String(".tif")) && QFile::exists(path), qPrintable(path));
        QCOMPARE(standin::imaging::uiToolkitEncodes(), toolkitBefore);

        // The warp of the input, made here with the imaging core.
        const QImage in = standin::imgReadClipFrame(project(), 1, 0);
        QCOMPARE(in.format(), alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        standin::imaging::MeshWeights mesh;
        mesh.afX[std::size_t(8 * standin::imaging::kiMeshSide + 8)] = 0.3f;
        mesh.afY[std::size_t(8 * standin::imaging::kiMeshSide + 8)] = -0.25f;
        auto resampler = standin::imaging::MeshMap::make(mesh, in.width(), in.height(), in.width(), in.height());
        QVERIFY(resampler);
        QImage expected(in.size(), in.format());
        QVERIFY(resampler->resample(
            standin::imaging::Image8::wrap(const_cast<uchar*>(in.constBits()), in.width(), in.height(), 4,
                in.bytesPerLine()),
            standin::imaging::Image8::wrap(expected.bits(), in.width(), in.height(), 4, expected.bytesPerLine())));
        QImage read(path);
        QVERIFY(!read.isNull());
        QCOMPARE(read.size(), in.size());
        QVERIFY(read.hasAlphaChannel() == alpha);
        // The toolkit's reader premultiplies alpha: compared premultiplied, within its rounding.
        const QImage got = read.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        const QImage want = expected.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        int worst = 0;
        for (int y = 0; y < want.height(); ++y)
            for (int x = 0; x < want.width(); ++x) {
                const QRgb a = got.pixel(x, y);
                const QRgb b = want.pixel(x, y);
                worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                    std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
            }
        QVERIFY2(worst <= (alpha ? 1 : 0), qPrintable(QString::number(worst)));
    }

    // The frames a run covers: none from past the layer's last (first) frame, one from it,
    // and the frame slider's out (in) point when it lies between.
    void runFrameCounts_data()
    {
        QTest::addColumn<bool>("forwards");
        QTest::addColumn<unsigned int>("current");
        QTest::addColumn<unsigned int>("end");
        QTest::addColumn<long long>("point");
        QTest::addColumn<unsigned int>("count");
        QTest::newRow("forwards past the end") << true << 8u << 5u << 11LL << 0u;
        QTest::newRow("forwards from the end") << true << 5u << 5u << 11LL << 1u;
        QTest::newRow("forwards to the out point") << true << 2u << 9u << 6LL << 5u;
        QTest::newRow("forwards beyond the out point") << true << 7u << 9u << 6LL << 3u;
        QTest::newRow("backwards before the start") << false << 1u << 3u << 0LL << 0u;
        QTest::newRow("backwards from the start") << false << 3u << 3u << 0LL << 1u;
        QTest::newRow("backwards to the in point") << false << 9u << 2u << 5LL << 5u;
    }

    void runFrameCounts()
    {
        QFETCH(bool, forwards);
        QFETCH(unsigned int, current);
        QFETCH(unsigned int, end);
        QFETCH(long long, point);
        QFETCH(unsigned int, count);
        QCOMPARE(forwards ? regionruns::uiForwardsFrameCount(current, end, point)
                          : regionruns::uiBackwardsFrameCount(current, end, point),
            count);
    }

    // Insert-warp mode: without an insert clip the render actions are off; with one, a
    // render warps it onto the input and registers "Layer_<input>".
    void insertWarp()
    {
        QCheckBox* warpInput = pChild<QCheckBox>("chkbxWarpInputClip");
        QVERIFY(warpInput->isChecked());
        QTest::mouseClick(warpInput, Qt::LeftButton, {}, QPoint(8, warpInput->height() / 2));
        vRefresh();
        QVERIFY(!w()->pWarpInputClip->valueAt(0.0f));
        QVERIFY(!pMainButton("btnRenderThis")->isEnabled());
        QVERIFY(pEdit("dedtWarpTopX")->isEnabled());
        const QString folder = m_dir.filePath(QStringLiteral("checker%1").arg(m_iPlate));
        QVERIFY(!insertpage::qstrWriteChecker(folder, QStringLiteral("checker"), insertpage::kiFrames).isEmpty());
        const CW_CLIP_ID checker
            = insertpage::eRegisterFileClip(project(), folder, QStringLiteral("checker"), insertpage::kiFrames);
        QVERIFY(m_w.bChooseInsertClip(checker));
        m_w.vShowTab(QStringLiteral("Warp"));
        vRefresh();
        QVERIFY(m_w.bRun(pMainButton("btnRenderThis")));
        const CW_CLIP_ID layer = eGetClipID(project(), QStringLiteral("Layer_") + qstrGetClipName(project(), 1));
        QVERIFY(layer != 0);
        QCOMPARE(w()->pLayerClip->valueAt(0.0f), layer);
        QCOMPARE(vecWarpSteps().front().strOperation, std::string("bInsertWarpSelectionCurrentFrame"));
        const unsigned int frame = uiGetFrameNumber(project());
        QVERIFY(!standin::imgReadClipFrame(project(), layer, frame).isNull());
        // The checkerboard, stretched over the frame, covers the input: its black squares show.
        const QImage out = standin::imgReadClipFrame(project(), w()->pOutputClip->valueAt(float(frame)), frame);
        int black = 0;
        for (int y = 0; y < out.height(); ++y)
            for (int x = 0; x < out.width(); ++x)
                black += qRed(out.pixel(x, y)) < 5 ? 1 : 0;
        QVERIFY2(black > out.width() * out.height() / 3, qPrintable(QString::number(black)));
    }

    // A picked point with mesh keys before and after the current frame: the overlay's three
    // zoom windows are labelled with the key frames and the current frame.
    void overlayLabelsTheKeyFrames()
    {
        vPick(8, 8);
        const int k = 8 * 17 + 8;
        w()->apMeshX[k]->setValueAt(0.2f, 2.0f);
        w()->apMeshX[k]->setValueAt(-0.2f, 6.0f);
        m_w.vGoTo(4);
        vRefresh();
        standin::testing::vEditViewerState(project(), [](standin::ViewerState& v) { v.vecZoomWindowLog.clear(); });
        m_w.pViewer->grabFramebuffer();
        std::vector<std::string> captions;
        for (const auto& window : standin::testing::stctGetViewerState(project()).vecZoomWindowLog)
            captions.push_back(window.strCaption);
        QCOMPARE(captions, (std::vector<std::string> {"Prev. Keyframe", "Current Frame", "Next Keyframe"}));
        QCOMPARE(m_pPage->arrDrawnLabels(), (std::array<bool, 3> {true, true, true}));
    }

    // The hidden Lock Points box has no key; "p" changes nothing.
    void keyPClicksNothing()
    {
        for (const auto& binding : m_pPage->mapGetKeyMappings())
            QVERIFY(binding.pButton != pChild<QCheckBox>("chkbxLockUnselectedPoints"));
        QCOMPARE(m_pPage->mapGetKeyMappings().size(), 9);
        QTest::keyClick(m_pPage, Qt::Key_P);
        QTest::qWait(150);
        QVERIFY(!w()->pLockUnselectedPoints->valueAt(0.0f));
    }
};

PLINTRA_TEST_MAIN(TstWarperPage)
#include "tst_warperpage.moc"
