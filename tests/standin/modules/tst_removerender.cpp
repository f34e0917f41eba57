// Remove runs through the engine calls the Remove page's runs make, over the generated shot
// of a textured plane crossed by a disc: a run makes its next frames on other cores while it
// writes one, and what it writes is what a step of each frame alone writes, also when an
// input file or a parameter changed while the next frames were being made.
#include "RegionScene.h"
#include "TestEnvironment.h"

#include "brandor.h"
#include "standin/files/ClipFrames.h"
#include "standin/files/ViewerFrames.h"
#include "standin/imaging/FrameFile.h"
#include "standin/imaging/ImageFile.h"
#include "standin/testing/testing.h"
#include "velmor.h"
#include "velmor/layers.h"
#include "velmor/conceal.h"
#include "velmor/remove.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>

using namespace regionscene;

namespace {

QStringList g_rrNotices;

void vRrInformation(void*, const char*, const char* text)
{
    g_rrNotices << QString::fromUtf8(text);
}

} // namespace

class TstRemoveRender : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_qstrFolder;
    CW_Instance m_pProject = nullptr;
    int m_iLayer = 0;

    CW_RemoveParameterSet* pParameters() { return pGetRemoveParameters(m_pProject, m_iLayer); }

    QString qstrInput(int k) const { return QDir(m_qstrFolder).filePath(QStringLiteral("shot.%1.png").arg(1001 + k)); }

    CW_CLIP_ID eNewOutput(const QString& name)
    {
        CW_ClipInfo info;
        info.qstrFileName = name;
        info.bSourceClip = false;
        info.iImageFormat = 2;
        info.iImageType = 1;
        return eRegisterDerivedClip(m_pProject, 1, &info, name, false);
    }

    // A new project of the shot with the layer activated for Remove, writing into "Remove_run",
    // filling from reach frames either side (0: as many as the parameters say at first).
    void vOpen(unsigned int reach = 0)
    {
        if (m_pProject)
            vCloseProject(m_pProject);
        m_pProject = standin::testing::pCreateProjectFromClip(qstrInput(0), QStringLiteral("shot"));
        QVERIFY(m_pProject);
        vSetOutputDirectory(
            m_pProject, true, QDir(m_dir.path()).filePath(QStringLiteral("out%1").arg(quintptr(m_pProject))));
        m_iLayer = standin::testing::iAddLayer(m_pProject, QStringLiteral("Disc"));
        standin::LayerGeometry geometry;
        geometry.iShapeKind = CW_TOOL_ADD_XSPLINE_LAYER;
        for (int k = 0; k < kiFrames; ++k) {
            geometry.mapShapeKeys[unsigned(k)] = vecShape(k);
            geometry.mapSurfaceKeys[unsigned(k)] = stctSurface(k);
        }
        standin::testing::vSetLayerGeometry(m_pProject, m_iLayer, geometry);
        bSetCurrentSelection(m_pProject, m_iLayer, false);
        vSetRenderLayer(m_pProject, CW_MODULE_REMOVE, m_iLayer, true, nullptr);
        QVERIFY(pParameters());
        pParameters()->pOutputClip->setStaticValue(eNewOutput(QStringLiteral("Remove_run")));
        if (reach != 0) {
            pParameters()->pFramesBefore->setStaticValue(reach);
            pParameters()->pFramesAfter->setStaticValue(reach);
        }
    }

    // A forwards run from first to last as the page's run steps it; false when a step fails.
    bool bRun(int first, int last)
    {
        if (!bMakeFrameCurrent(m_pProject, unsigned(first)) || !bRemoveSelectionCurrentFrame(m_pProject))
            return false;
        for (int k = first + 1; k <= last; ++k)
            if (!bRemoveSelectionNextFrame(m_pProject) || !bMakeFrameCurrent(m_pProject, unsigned(k)))
                return false;
        return true;
    }

    // Frame k as a step of that frame alone writes it, into a clip of its own.
    QImage imgAlone(int k)
    {
        const CW_CLIP_ID run = pParameters()->pOutputClip->valueAt(0.0f);
        const CW_CLIP_ID alone = eNewOutput(QStringLiteral("Remove_alone%1").arg(k));
        pParameters()->pOutputClip->setStaticValue(alone);
        const bool done = bMakeFrameCurrent(m_pProject, unsigned(k)) && bRemoveSelectionCurrentFrame(m_pProject);
        pParameters()->pOutputClip->setStaticValue(run);
        return done ? standin::imgReadClipFrame(m_pProject, alone, unsigned(k)) : QImage();
    }

    QImage imgRun(int k)
    {
        return standin::imgReadClipFrame(m_pProject, pParameters()->pOutputClip->valueAt(0.0f), unsigned(k));
    }

    // The shot as 16-bit TIFF frames (every value its own low byte), and a project of it like
    // vOpen's writing 16-bit TIFF into "Remove_deep".
    QString qstrDeepFrame(int k) const
    {
        return QDir(m_dir.path()).filePath(QStringLiteral("deep/shot.%1.tif").arg(1001 + k));
    }

    void vOpenDeep(unsigned int reach = 0)
    {
        using namespace standin::imaging;
        QVERIFY(QDir().mkpath(QDir(m_dir.path()).filePath(QStringLiteral("deep"))));
        for (int k = 0; k < kiFrames; ++k) {
            const Image8 bytes = imgFromQImage(imgFrame(k, false));
            Frame deep(bytes.width(), bytes.height(), bytes.channels(), SampleDepth::u16(16));
            for (int y = 0; y < bytes.height(); ++y)
                for (int i = 0; i < bytes.width() * bytes.channels(); ++i)
                    deep.imageF().row(y)[i] = float(bytes.row(y)[i] * 256 + (i * 37 + y * 11) % 256) / 65535.0f;
            QVERIFY(stWriteFrame(qstrDeepFrame(k).toStdString(), deep).ok());
        }
        if (m_pProject)
            vCloseProject(m_pProject);
        m_pProject = nullptr;
        m_pProject = standin::testing::pCreateProjectFromClip(qstrDeepFrame(0), QStringLiteral("shot"));
        QVERIFY(m_pProject);
        vSetDefaultFileExtension(m_pProject, ".tif");
        vSetOutputDirectory(m_pProject, true, QDir(m_dir.path()).filePath(QStringLiteral("deepout")));
        m_iLayer = standin::testing::iAddLayer(m_pProject, QStringLiteral("Disc"));
        standin::LayerGeometry geometry;
        geometry.iShapeKind = CW_TOOL_ADD_XSPLINE_LAYER;
        for (int k = 0; k < kiFrames; ++k) {
            geometry.mapShapeKeys[unsigned(k)] = vecShape(k);
            geometry.mapSurfaceKeys[unsigned(k)] = stctSurface(k);
        }
        standin::testing::vSetLayerGeometry(m_pProject, m_iLayer, geometry);
        bSetCurrentSelection(m_pProject, m_iLayer, false);
        vSetRenderLayer(m_pProject, CW_MODULE_REMOVE, m_iLayer, true, nullptr);
        pParameters()->pOutputClip->setStaticValue(eNewOutput(QStringLiteral("Remove_deep")));
        if (reach != 0) {
            pParameters()->pFramesBefore->setStaticValue(reach);
            pParameters()->pFramesAfter->setStaticValue(reach);
        }
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_qstrFolder = QDir(m_dir.path()).filePath(QStringLiteral("shot"));
        QVERIFY(QDir().mkpath(m_qstrFolder));
    }

    // The shot as generated, whatever a test changed.
    void init()
    {
        for (int k = 0; k < kiFrames; ++k) {
            QVERIFY(imgFrame(k, false).save(qstrInput(k)));
            standin::vForgetDecodedFrame(qstrInput(k));
        }
    }

    void cleanupTestCase()
    {
        if (m_pProject)
            vCloseProject(m_pProject);
    }

    // A 16-bit TIFF shot is filled at its depth and written as 16-bit TIFF: the pixels away
    // from the layer's square keep their 16-bit values exactly, and the disc is gone.
    void deepShotKeepsItsBits()
    {
        using namespace standin::imaging;
        vOpenDeep();
        if (QTest::currentTestFailed())
            return;
        const auto path = [&](int k) { return qstrDeepFrame(k); };
        QVERIFY(bMakeFrameCurrent(m_pProject, 10u) && bRemoveSelectionCurrentFrame(m_pProject));
        const QString written = standin::qstrClipFramePath(m_pProject, pParameters()->pOutputClip->valueAt(0.0f), 10u);
        QVERIFY(written.endsWith(QStringLiteral(".tif")));
        const Result<Frame> made = frReadFrame(written.toStdString());
        QVERIFY2(made.ok(), made.error().c_str());
        QVERIFY(made->depth() == SampleDepth::u16(16));
        const Result<Frame> plate = frReadFrame(path(10).toStdString());
        QVERIFY(plate.ok());
        QCOMPARE(made->channels(), plate->channels());
        const QPointF d = ptDisc(10);
        int same = 0;
        for (int y = 0; y < made->height(); ++y)
            for (int x = 0; x < made->width(); ++x) {
                // Beyond the square and the dissolve about it.
                if (std::abs(x - d.x()) <= kdRadius + 20.0 && std::abs(y - d.y()) <= kdRadius + 20.0)
                    continue;
                for (int c = 0; c < made->channels(); ++c)
                    QCOMPARE(made->imageF().at(x, y, c), plate->imageF().at(x, y, c));
                ++same;
            }
        QVERIFY(same > made->width() * made->height() / 2);
        const double error = dRegionError(qimgFromImage(made->toImage8()), 10);
        QVERIFY2(error < 3.0, qPrintable(QString::number(error)));
    }

    // A run over a deep shot makes its next frames ahead only within the frame memory: what
    // the pieces hold (the frames they read at their size as floats, what they made), counted
    // as the budget counts, stays within the decoded frames' share, and the decoded frames
    // keep what the pieces leave them (the frame last decoded stays, whatever it takes).
    void deepRunAheadStaysWithinItsShare_data()
    {
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("last");
        QTest::addColumn<int>("back");
        // The share in quarters of a four-channel float frame; a piece starts only with room
        // for the step's own frame besides.
        QTest::addColumn<int>("quarters");
        QTest::newRow("forwards") << 10 << 20 << 0 << 24;
        // The last frame has no neighbour after it: its piece reads two frames, the pieces of
        // the run turned there three again. Room for one such piece, and for two of two.
        QTest::newRow("to the last frame, then back") << kiFrames - 6 << kiFrames - 1 << 8 << 25;
    }

    void deepRunAheadStaysWithinItsShare()
    {
        QFETCH(int, first);
        QFETCH(int, last);
        QFETCH(int, back);
        QFETCH(int, quarters);
        // One frame either side: a piece reads three frames. Room for one piece, not two.
        vOpenDeep(1);
        if (QTest::currentTestFailed())
            return;
        const size_t floatFrame = size_t(kiW) * kiH * 4 * sizeof(float);
        const size_t share = size_t(quarters) * floatFrame / 4;
        standin::testing::vSetDecodedFrameBudget(share);
        const auto restore = qScopeGuard([] {
            standin::testing::vSetDecodedFrameBudget(standin::kuiDefaultFrameMemory);
        });
        standin::testing::vResetMostRenderAheadBytes();
        const auto within = [&](int k) {
            const size_t ahead = standin::testing::uiGetRenderAheadBytes();
            const size_t decoded = standin::testing::uiGetDecodedFrameBytes();
            return ahead + decoded <= share + size_t(kiW) * kiH * 4
                ? QString()
                : QStringLiteral("frame %1: ahead %2, decoded %3").arg(k).arg(ahead).arg(decoded);
        };
        QVERIFY(bMakeFrameCurrent(m_pProject, unsigned(first)) && bRemoveSelectionCurrentFrame(m_pProject));
        for (int k = first + 1; k <= last; ++k) {
            QVERIFY(bRemoveSelectionNextFrame(m_pProject) && bMakeFrameCurrent(m_pProject, unsigned(k)));
            QVERIFY2(within(k).isEmpty(), qPrintable(within(k)));
        }
        for (int k = last - 1; k >= last - back; --k) {
            QVERIFY(bRemoveSelectionPreviousFrame(m_pProject) && bMakeFrameCurrent(m_pProject, unsigned(k)));
            QVERIFY2(within(k).isEmpty(), qPrintable(within(k)));
        }
        QTRY_VERIFY_WITH_TIMEOUT(standin::testing::bRemovalAheadIdle(), 10000);
        const size_t most = standin::testing::uiGetMostRenderAheadBytes();
        QVERIFY2(most <= share, qPrintable(QStringLiteral("%1 of %2").arg(most).arg(share)));
        // Frames were made ahead all the same, their reads counted at their size as floats: a
        // piece's three frames of three channels come to more than two frames of four.
        QVERIFY2(most >= 2 * floatFrame, qPrintable(QString::number(most)));
    }

    // The frames of a run are those each step alone makes, and the disc is gone from them.
    void runMatchesSingleSteps()
    {
        vOpen();
        QVERIFY(bRun(10, 20));
        for (int k = 10; k <= 20; ++k) {
            const QImage run = imgRun(k);
            QVERIFY(!run.isNull());
            QCOMPARE(run.convertToFormat(QImage::Format_RGB32), imgAlone(k).convertToFormat(QImage::Format_RGB32));
            QVERIFY2(dRegionError(run, k) < 3.0, qPrintable(QString::number(dRegionError(run, k))));
        }
    }

    // A run drops the decoded frames it has passed (read by a step, by none of the frames it
    // makes ahead), so that their memory serves its next decodes; those its next frames read
    // stay. Frames either side of a step read, and the frame before the run's first (read by
    // that first step alone, which starts no run and knows no direction) stays too.
    void runDropsTheFramesItHasPassed_data()
    {
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("last");
        QTest::newRow("forwards") << 10 << 20;
        QTest::newRow("backwards") << 20 << 10;
    }

    void runDropsTheFramesItHasPassed()
    {
        QFETCH(int, first);
        QFETCH(int, last);
        const int delta = last > first ? 1 : -1;
        vOpen(1);
        standin::vForgetDecodedFrames();
        if (!bMakeFrameCurrent(m_pProject, unsigned(first)) || !bRemoveSelectionCurrentFrame(m_pProject))
            QFAIL("the run's first step failed");
        for (int k = first + delta; k != last + delta; k += delta)
            QVERIFY((delta > 0 ? bRemoveSelectionNextFrame(m_pProject) : bRemoveSelectionPreviousFrame(m_pProject))
                && bMakeFrameCurrent(m_pProject, unsigned(k)));
        QTRY_VERIFY_WITH_TIMEOUT(standin::testing::bRemovalAheadIdle(), 10000);
        for (int k = first; k != last; k += delta)
            QVERIFY2(!standin::testing::bHoldsDecodedFrame(qstrInput(k)), qPrintable(QString::number(1001 + k)));
        for (const int k : {first - delta, last, last + delta})
            QVERIFY2(standin::testing::bHoldsDecodedFrame(qstrInput(k)), qPrintable(QString::number(1001 + k)));
    }

    // An input file written anew while the run made the next frames from it is read as it is
    // now; so is a parameter changed meanwhile.
    void changesWhileAheadAreRenderedAsTheyAreNow_data()
    {
        QTest::addColumn<bool>("changeFile");
        QTest::newRow("input file") << true;
        QTest::newRow("flood fill") << false;
    }

    void changesWhileAheadAreRenderedAsTheyAreNow()
    {
        QFETCH(bool, changeFile);
        // One frame either side: a strip of the region only the flood fill reaches.
        vOpen(1);
        QVERIFY(bRun(10, 11));
        QTRY_VERIFY_WITH_TIMEOUT(standin::testing::bRemovalAheadIdle(), 10000);
        QImage changed = imgFrame(12, false);
        if (changeFile) {
            changed.invertPixels();
            // Written whole and renamed into place, as renders write frames.
            const QString temporary = QDir(m_qstrFolder).filePath(QStringLiteral("changed.png"));
            QVERIFY(changed.save(temporary));
            QVERIFY(QFile::remove(qstrInput(12)));
            QVERIFY(QFile::rename(temporary, qstrInput(12)));
            standin::vForgetDecodedFrame(qstrInput(12));
        } else {
            // Without the flood fill the strip no neighbour shows keeps the disc.
            pParameters()->pFloodFill->setStaticValue(false);
        }
        QVERIFY(bRemoveSelectionNextFrame(m_pProject));
        const QImage run = imgRun(12).convertToFormat(QImage::Format_RGB32);
        QVERIFY(!run.isNull());
        QCOMPARE(run, imgAlone(12).convertToFormat(QImage::Format_RGB32));
        if (changeFile)
            QCOMPARE(run.pixel(2, 2), changed.pixel(2, 2));
        else
            QCOMPARE(run.pixel(int(ptDisc(12).x()), int(ptDisc(12).y())), qRgb(230, 30, 200));
    }

    void untrackedLayerIsToldOncePerRun_data()
    {
        QTest::addColumn<int>("module");
        QTest::addColumn<bool>("tracked");
        QTest::addColumn<QString>("fill");
        QTest::newRow("remove, never tracked") << int(CW_MODULE_REMOVE) << false << "smooth fill";
        QTest::newRow("conceal, never tracked") << int(CW_MODULE_CONCEAL) << false << "a blur of the picture";
        QTest::newRow("remove, tracked") << int(CW_MODULE_REMOVE) << true << "";
        QTest::newRow("conceal, tracked") << int(CW_MODULE_CONCEAL) << true << "";
    }

    // A layer drawn at one frame and never tracked, over the moving shot: a run says so once,
    // with what the fill will be, and a new run says it again; a tracked layer says nothing.
    void untrackedLayerIsToldOncePerRun()
    {
        QFETCH(int, module);
        QFETCH(bool, tracked);
        QFETCH(QString, fill);
        vOpen(2);
        if (!tracked) {
            standin::LayerGeometry geometry;
            geometry.iShapeKind = CW_TOOL_ADD_XSPLINE_LAYER;
            geometry.mapShapeKeys[10] = vecShape(10);
            geometry.mapSurfaceKeys[10] = stctSurface(10);
            standin::testing::vSetLayerGeometry(m_pProject, m_iLayer, geometry);
        }
        if (module == CW_MODULE_CONCEAL) {
            vSetRenderLayer(m_pProject, CW_MODULE_CONCEAL, m_iLayer, true, nullptr);
            CW_ConcealParameterSet* conceal = pGetConcealParameters(m_pProject, m_iLayer);
            QVERIFY(conceal);
            conceal->pOutputClip->setStaticValue(eNewOutput(QStringLiteral("Conceal_run")));
            conceal->pSmoothing->setStaticValue(true);
        }
        const auto current = module == CW_MODULE_CONCEAL ? &bConcealSelectionCurrentFrame : &bRemoveSelectionCurrentFrame;
        const auto next = module == CW_MODULE_CONCEAL ? &bConcealSelectionNextFrame : &bRemoveSelectionNextFrame;
        pstctBRD_GetCallbackStruct()->pfnInformationMessage = &vRrInformation;
        g_rrNotices.clear();
        const auto run = [&](int first, int last) {
            QVERIFY(bMakeFrameCurrent(m_pProject, unsigned(first)));
            QVERIFY2(current(m_pProject), standin::testing::strGetLastRemovalMessage(m_pProject).c_str());
            for (int k = first + 1; k <= last; ++k) {
                QVERIFY2(next(m_pProject), standin::testing::strGetLastRemovalMessage(m_pProject).c_str());
                QVERIFY(bMakeFrameCurrent(m_pProject, unsigned(k)));
            }
        };
        run(10, 13);
        const QStringList first = g_rrNotices;
        run(10, 11);
        pstctBRD_GetCallbackStruct()->pfnInformationMessage = nullptr;
        if (tracked) {
            QVERIFY2(g_rrNotices.isEmpty(), qPrintable(g_rrNotices.join('\n')));
            return;
        }
        QCOMPARE(first.size(), 1);
        QCOMPARE(g_rrNotices.size(), 2);
        QVERIFY2(first.front().contains(QStringLiteral("\"Disc\" has never been tracked")) && first.front().contains(fill),
            qPrintable(first.front()));
        QCOMPARE(QString::fromStdString(standin::testing::strGetLastUntrackedNotice(m_pProject)), first.front());
    }
};

PLINTRA_TEST_MAIN(TstRemoveRender)
#include "tst_removerender.moc"
