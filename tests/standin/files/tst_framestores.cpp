// The frame memory setting bounds every store of frames together with the freed blocks kept
// for reuse: stepping through a clip of large frames (decoded ahead, those dropped handed back)
// and an Insert render of a deep plate (frames made ahead, the step's own frame) never take
// the frame memory's ledger past a small setting.
#include "TestEnvironment.h"

#include "brandor.h"
#include "brandor/gl.h"
#include "standin/files/TestHooks.h"
#include "standin/files/ViewerFrames.h"
#include "standin/imaging/FrameMemory.h"
#include "standin/testing/testing.h"
#include "velmor.h"
#include "velmor/insert.h"
#include "velmor/layers.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr std::size_t kuFsMiB = std::size_t(1) << 20;
constexpr unsigned kuFsBudgetMb = 32;
constexpr int kiFsFrames = 16;

// Frames numbered from 1001: a gradient with a disc that moves, so that no two are alike.
bool bFsWriteClip(const QString& folder, int width, int height, bool deep)
{
    QImage image(width, height, deep ? QImage::Format_RGBA64 : QImage::Format_RGB32);
    for (int k = 0; k < kiFsFrames; ++k) {
        QPainter painter(&image);
        QLinearGradient gradient(0, 0, width, height);
        gradient.setColorAt(0.0, QColor::fromHsv((k * 23) % 360, 200, 220));
        gradient.setColorAt(1.0, QColor::fromHsv((k * 23 + 180) % 360, 200, 60));
        painter.fillRect(image.rect(), gradient);
        painter.setBrush(Qt::white);
        painter.drawEllipse(QPoint(width * k / kiFsFrames, height / 2), height / 6, height / 6);
        painter.end();
        if (!image.save(QDir(folder).filePath(QStringLiteral("shot.%1.png").arg(1001 + k)), "PNG"))
            return false;
    }
    return true;
}

QString qstrFsLedger()
{
    using standin::imaging::FrameStore;
    return QStringLiteral("decoded %1 kB, textures %2 kB, ahead %3 kB, steps %4 kB, kept %5 kB")
        .arg(standin::testing::uiGetFrameStoreBytes(FrameStore::Decoded) >> 10)
        .arg(standin::testing::uiGetFrameStoreBytes(FrameStore::Textures) >> 10)
        .arg(standin::testing::uiGetFrameStoreBytes(FrameStore::Ahead) >> 10)
        .arg(standin::testing::uiGetFrameStoreBytes(FrameStore::Steps) >> 10)
        .arg(standin::testing::uiGetKeptFrameMemoryBytes() >> 10);
}

} // namespace

class TstFrameStores : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    CW_Instance m_pProject = nullptr;

    QString qstrFolder(const char* name) const { return QDir(m_dir.path()).filePath(QString::fromLatin1(name)); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("plain")));
        QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("deep")));
        // 5 MB decoded, from frame memory: six of them are the setting.
        QVERIFY(bFsWriteClip(qstrFolder("plain"), 1280, 1024, false));
        // 16-bit RGBA, 4.7 MB a frame read as floats.
        QVERIFY(bFsWriteClip(qstrFolder("deep"), 640, 480, true));
    }

    void init()
    {
        standin::testing::vReset();
        standin::vForgetDecodedFrames();
        // As the preferences apply it; no viewer, so no textures.
        vBRD_GLResizeCacheMBytes(kuFsBudgetMb);
        standin::testing::vResetMostFrameMemoryBytes();
    }

    void cleanup()
    {
        if (m_pProject)
            vCloseProject(m_pProject);
        m_pProject = nullptr;
        standin::vStopDecodeAhead();
        standin::vForgetDecodedFrames();
        vBRD_GLResizeCacheMBytes(unsigned(standin::kuiDefaultFrameMemory >> 20));
    }

    // Forwards and back as the viewer steps: each frame decoded, the next ones decoded ahead
    // on the workers; the frames dropped go back or are kept only within the setting.
    void steppingStaysWithinTheSetting()
    {
        m_pProject = standin::testing::pCreateProjectFromClip(
            QDir(qstrFolder("plain")).filePath(QStringLiteral("shot.1001.png")), QStringLiteral("shot"));
        QVERIFY(m_pProject);
        const CW_ClipInfo* files = pcstctGetClipInfo(m_pProject, 1);
        QVERIFY(files);
        const std::size_t budget = std::size_t(kuFsBudgetMb) * kuFsMiB;
        std::vector<unsigned> order;
        for (unsigned k = 0; k < unsigned(kiFsFrames); ++k)
            order.push_back(k);
        for (int k = kiFsFrames - 2; k >= kiFsFrames / 2; --k)
            order.push_back(unsigned(k));
        for (const unsigned frame : order) {
            const QImage shown = standin::imgGetDecodedFrame(standin::qstrViewerFramePath(*files, frame));
            QVERIFY(!shown.isNull());
            standin::vDecodeAhead(*files, kiFsFrames, frame, shown);
            QVERIFY2(standin::imaging::uiFrameMemoryCounted() <= budget,
                qPrintable(QStringLiteral("frame %1: %2").arg(frame).arg(qstrFsLedger())));
        }
        QTRY_VERIFY_WITH_TIMEOUT(standin::testing::bDecodeAheadIdle(), 10000);
        const std::size_t most = standin::testing::uiGetMostFrameMemoryBytes();
        QVERIFY2(most <= budget, qPrintable(QStringLiteral("%1 kB at most: %2").arg(most >> 10).arg(qstrFsLedger())));
        // The setting was there to be used.
        QVERIFY2(most > budget / 2, qPrintable(QString::number(most >> 10)));
    }

    // An Insert run over the deep plate: frames made ahead, the step's own and the blocks kept
    // stay within the setting, and frames were made ahead all the same.
    void renderStaysWithinTheSetting()
    {
        m_pProject = standin::testing::pCreateProjectFromClip(
            QDir(qstrFolder("deep")).filePath(QStringLiteral("shot.1001.png")), QStringLiteral("shot"));
        QVERIFY(m_pProject);
        vSetOutputDirectory(m_pProject, true, qstrFolder("out"));
        const int width = 640;
        const int height = 480;
        QImage checker(160, 120, QImage::Format_RGB32);
        for (int y = 0; y < checker.height(); ++y)
            for (int x = 0; x < checker.width(); ++x)
                checker.setPixel(x, y, ((x / 20 + y / 20) % 2) ? qRgb(20, 40, 200) : qRgb(250, 240, 30));
        QVERIFY(checker.save(QDir(m_dir.path()).filePath(QStringLiteral("checker.0001.png"))));
        CW_BaseClipInfo base;
        base.uiWidth = 160;
        base.uiHeight = 120;
        base.uiCount = 1;
        CW_ClipInfo insertFiles;
        insertFiles.qstrFolder = m_dir.path();
        insertFiles.qstrFileName = QStringLiteral("checker.");
        insertFiles.qstrThirdPart = QStringLiteral(".png");
        insertFiles.iFirstFileNumber = 1;
        insertFiles.iLastFileNumber = 1;
        insertFiles.iThirdNumber = 4;
        insertFiles.iImageFormat = 2;
        insertFiles.iImageType = 1;
        const CW_CLIP_ID insert = eRegisterBaseClip(m_pProject, QStringLiteral("checker"), base, insertFiles);
        const int layer = standin::testing::iAddLayer(m_pProject, QStringLiteral("Sign"));
        standin::LayerGeometry geometry;
        geometry.iShapeKind = CW_TOOL_ADD_XSPLINE_LAYER;
        for (int k = 0; k < kiFsFrames; ++k) {
            const double dx = 4.0 * k;
            const standin::SurfaceCorners surface {QPointF(width * 0.3 + dx, height * 0.3),
                QPointF(width * 0.7 + dx, height * 0.32), QPointF(width * 0.68 + dx, height * 0.7),
                QPointF(width * 0.32 + dx, height * 0.68)};
            std::vector<standin::ShapePoint> shape(4);
            for (std::size_t i = 0; i < 4; ++i) {
                shape[i].dX = surface[i].x();
                shape[i].dY = surface[i].y();
            }
            geometry.mapShapeKeys[unsigned(k)] = shape;
            geometry.mapSurfaceKeys[unsigned(k)] = surface;
        }
        standin::testing::vSetLayerGeometry(m_pProject, layer, geometry);
        QVERIFY(bSetCurrentSelection(m_pProject, layer, false));
        CW_InsertParameterSet* p = pGetInsertParameters(m_pProject, layer);
        QVERIFY(p);
        p->pInsertClip->setStaticValue(insert);
        CW_ClipInfo info;
        info.qstrFileName = QStringLiteral("Composite");
        info.bSourceClip = false;
        p->pOutputClip->setStaticValue(eRegisterDerivedClip(m_pProject, 1, &info, QStringLiteral("Composite"), false));

        const std::size_t budget = std::size_t(kuFsBudgetMb) * kuFsMiB;
        standin::testing::vResetMostRenderAheadBytes();
        standin::testing::vResetMostFrameMemoryBytes();
        QVERIFY(bMakeFrameCurrent(m_pProject, 0) && bRenderSurfaceCurrentFrame(m_pProject));
        for (int k = 1; k < kiFsFrames; ++k) {
            QVERIFY2(bRenderSurfaceNextFrame(m_pProject) && bMakeFrameCurrent(m_pProject, unsigned(k)),
                standin::testing::strGetLastInsertMessage(m_pProject).c_str());
            QVERIFY2(standin::imaging::uiFrameMemoryCounted() <= budget,
                qPrintable(QStringLiteral("frame %1: %2").arg(k).arg(qstrFsLedger())));
        }
        const std::size_t most = standin::testing::uiGetMostFrameMemoryBytes();
        QVERIFY2(most <= budget, qPrintable(QStringLiteral("%1 kB at most: %2").arg(most >> 10).arg(qstrFsLedger())));
        QVERIFY2(standin::testing::uiGetMostRenderAheadBytes() > 0, "nothing was made ahead");
    }
};

QTEST_MAIN(TstFrameStores)
#include "tst_framestores.moc"
