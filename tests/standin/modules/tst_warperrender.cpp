// Warper runs through the engine calls the Warp page's runs make, over the generated shot of a
// textured plane: a keyed mesh changes at every frame, and the run (its next frames made on
// other cores, each map made from one kept before) writes what the frame's mesh warp made
// afresh gives, byte for byte.
#include "RegionScene.h"
#include "TestEnvironment.h"

#include "brandor.h"
#include "standin/files/ClipFrames.h"
#include "standin/imaging/MeshWarp.h"
#include "standin/testing/testing.h"
#include "velmor.h"
#include "velmor/layers.h"

#include <QDir>
#include <QTemporaryDir>

using namespace regionscene;
namespace im = standin::imaging;

namespace {

constexpr int kiWrFrames = 12;

} // namespace

class TstWarperRender : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_qstrFolder;
    CW_Instance m_pProject = nullptr;
    int m_iLayer = 0;
    CW_CLIP_ID m_eOutput = 0;

    QString qstrInput(int k) const { return QDir(m_qstrFolder).filePath(QStringLiteral("shot.%1.png").arg(1001 + k)); }

    CW_WarperParameterSet* pParameters() { return pGetWarperParameters(m_pProject, m_iLayer); }

    // The frame's mesh as the layer's keys give it.
    im::MeshWeights meshAt(int k)
    {
        im::MeshWeights mesh;
        for (int p = 0; p < im::kiMeshPoints; ++p) {
            mesh.afX[std::size_t(p)] = pParameters()->apMeshX[std::size_t(p)]->valueAt(float(k));
            mesh.afY[std::size_t(p)] = pParameters()->apMeshY[std::size_t(p)]->valueAt(float(k));
        }
        return mesh;
    }

    // Keys a block of points at the first and last frames (moved further by `more`) and bends
    // the top edge at every frame alike.
    void vKeyMesh(float more)
    {
        CW_WarperParameterSet* p = pParameters();
        for (int j = 0; j < im::kiMeshSide; ++j)
            p->apMeshY[std::size_t(16 * im::kiMeshSide + j)]->setStaticValue(0.2f * float(im::dMeshBottomTable(0, j)));
        for (int i = 7; i <= 9; ++i)
            for (int j = 4; j <= 6; ++j) {
                const std::size_t k = std::size_t(i * im::kiMeshSide + j);
                p->apMeshX[k]->setValueAt(0.3f, 0.0f);
                p->apMeshX[k]->setValueAt(0.3f + more, float(kiWrFrames - 1));
                p->apMeshY[k]->setValueAt(-0.1f, 0.0f);
                p->apMeshY[k]->setValueAt(-0.1f - more, float(kiWrFrames - 1));
            }
    }

    // A run over the shot as the page's run steps it; false when a step fails.
    bool bRun(bool forwards)
    {
        const int first = forwards ? 0 : kiWrFrames - 1;
        if (!bMakeFrameCurrent(m_pProject, unsigned(first)) || !bWarpSelectionCurrentFrame(m_pProject))
            return false;
        for (int n = 1; n < kiWrFrames; ++n) {
            const int k = forwards ? n : kiWrFrames - 1 - n;
            if (!(forwards ? bWarpSelectionNextFrame(m_pProject) : bWarpSelectionPreviousFrame(m_pProject))
                || !bMakeFrameCurrent(m_pProject, unsigned(k)))
                return false;
        }
        return true;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_qstrFolder = QDir(m_dir.path()).filePath(QStringLiteral("shot"));
        QVERIFY(QDir().mkpath(m_qstrFolder));
        for (int k = 0; k < kiWrFrames; ++k)
            QVERIFY(imgFrame(k, false).save(qstrInput(k)));
        m_pProject = standin::testing::pCreateProjectFromClip(qstrInput(0), QStringLiteral("shot"));
        QVERIFY(m_pProject);
        vSetDefaultFileExtension(m_pProject, "tif");
        vSetOutputDirectory(m_pProject, true, QDir(m_dir.path()).filePath(QStringLiteral("out")));
        m_iLayer = standin::testing::iAddLayer(m_pProject, QStringLiteral("Warp"));
        bSetCurrentSelection(m_pProject, m_iLayer, false);
        QVERIFY(pParameters());
        CW_ClipInfo info;
        info.qstrFileName = QStringLiteral("Warp_run");
        info.bSourceClip = false;
        info.iImageFormat = 2;
        info.iImageType = 1;
        m_eOutput = eRegisterDerivedClip(m_pProject, 1, &info, QStringLiteral("Warp_run"), false);
        QVERIFY(m_eOutput != 0);
        pParameters()->pOutputClip->setStaticValue(m_eOutput);
    }

    void cleanupTestCase()
    {
        if (m_pProject)
            vCloseProject(m_pProject);
    }

    // Runs one after another on the same project: the later ones find the maps of the earlier
    // ones kept, of meshes near their own.
    void keyedMeshFramesAreTheMeshWarpMadeAfresh_data()
    {
        QTest::addColumn<bool>("forwards");
        QTest::addColumn<float>("more");
        QTest::newRow("forwards") << true << 0.5f;
        QTest::newRow("backwards") << false << 0.5f;
        QTest::newRow("forwards, the last key moved") << true << 0.8f;
        QTest::newRow("backwards, the last key moved back") << false << 0.45f;
    }
    void keyedMeshFramesAreTheMeshWarpMadeAfresh()
    {
        QFETCH(bool, forwards);
        QFETCH(float, more);
        vKeyMesh(more);
        QVERIFY(!(meshAt(3) == meshAt(4)));
        const unsigned long long takenBefore = standin::testing::uiGetRunFramesTakenAhead();
        QVERIFY(bRun(forwards));
        // Every step after the run's second takes its frame made ahead: the second starts the
        // frames after it before making its own.
        QCOMPARE(int(standin::testing::uiGetRunFramesTakenAhead() - takenBefore), kiWrFrames - 2);
        for (int k = 0; k < kiWrFrames; ++k) {
            const QImage input = standin::imgReadClipFrame(m_pProject, 1, unsigned(k));
            QCOMPARE(input.format(), QImage::Format_RGB32);
            const auto map = im::MeshMap::make(meshAt(k), input.width(), input.height(), input.width(), input.height());
            QVERIFY(map);
            QImage expected(input.size(), input.format());
            QVERIFY(map->resample(
                im::Image8::wrap(const_cast<uchar*>(input.constBits()), input.width(), input.height(), 4,
                    input.bytesPerLine()),
                im::Image8::wrap(expected.bits(), input.width(), input.height(), 4, expected.bytesPerLine())));
            const QImage written = standin::imgReadClipFrame(m_pProject, m_eOutput, unsigned(k));
            QCOMPARE(written.size(), input.size());
            const QImage got = written.convertToFormat(QImage::Format_RGB32);
            for (int y = 0; y < got.height(); ++y)
                for (int x = 0; x < got.width(); ++x)
                    if (got.pixel(x, y) != expected.pixel(x, y))
                        QFAIL(qPrintable(QStringLiteral("frame %1 (%2, %3): %4 against %5")
                                             .arg(k)
                                             .arg(x)
                                             .arg(y)
                                             .arg(got.pixel(x, y), 8, 16)
                                             .arg(expected.pixel(x, y), 8, 16)));
        }
    }
};

PLINTRA_TEST_MAIN(TstWarperRender)
#include "tst_warperrender.moc"
