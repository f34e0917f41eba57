// Remove runs through the engine calls the Remove page's runs make, over the generated shot
// of a textured plane crossed by a disc: a run makes its next frames on other cores while it
// writes one, and what it writes is what a step of each frame alone writes, also when an
// input file or a parameter changed while the next frames were being made.
#include "RegionScene.h"
#include "TestEnvironment.h"

#include "standin/files/ClipFrames.h"
#include "standin/files/ViewerFrames.h"
#include "standin/imaging/FrameFile.h"
#include "standin/imaging/ImageFile.h"
#include "standin/testing/testing.h"
#include "velmor.h"
#include "velmor/layers.h"
#include "velmor/remove.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace regionscene;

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
        const QString folder = QDir(m_dir.path()).filePath(QStringLiteral("deep"));
        QVERIFY(QDir().mkpath(folder));
        const auto path = [&](int k) { return QDir(folder).filePath(QStringLiteral("shot.%1.tif").arg(1001 + k)); };
        for (int k = 0; k < kiFrames; ++k) {
            const Image8 bytes = imgFromQImage(imgFrame(k, false));
            Frame deep(bytes.width(), bytes.height(), bytes.channels(), SampleDepth::u16(16));
            for (int y = 0; y < bytes.height(); ++y)
                for (int i = 0; i < bytes.width() * bytes.channels(); ++i)
                    deep.imageF().row(y)[i] = float(bytes.row(y)[i] * 256 + (i * 37 + y * 11) % 256) / 65535.0f;
            QVERIFY(stWriteFrame(path(k).toStdString(), deep).ok());
        }
        if (m_pProject)
            vCloseProject(m_pProject);
        m_pProject = nullptr;
        m_pProject = standin::testing::pCreateProjectFromClip(path(0), QStringLiteral("shot"));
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
};

PLINTRA_TEST_MAIN(TstRemoveRender)
#include "tst_removerender.moc"
