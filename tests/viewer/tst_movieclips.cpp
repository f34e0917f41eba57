// A movie opened as the project's clip in the real viewer: each frame made current shows
// that frame's own picture, whichever way the user jumps, and stepping on finds the next
// frames decoded ahead by the workers.
#include "MovieClips.h"
#include "TestEnvironment.h"
#include "ViewerGrabs.h"

#include "app/ProjectManagerInstance.h"
#include "mainwindow/frmMain.h"
#include "standin/testing/testing.h"
#include "velmor.h"
#include "viewer/frmMainGLWidget.h"

#include <QTemporaryDir>

namespace {

constexpr int kMcWidth = 320;
constexpr int kMcHeight = 180;
constexpr int kMcFrames = 40;

} // namespace

class TstMovieClips : public QObject {
    Q_OBJECT

private:
    frmMain* m_pWindow = nullptr;
    frmMainGLWidget* m_pViewer = nullptr;
    QTemporaryDir m_dir;
    CW_Instance m_pProject = nullptr;

    // The number the viewer shows: the bars read where the image's points are drawn.
    int iShownNumber()
    {
        m_pViewer->glDraw();
        const QImage grab = m_pViewer->grabFramebuffer();
        const int bar = kMcWidth / 9;
        int number = 0;
        for (int b = 0; b < 8; ++b) {
            const QPoint at = testenv::ptViewerDisplay(m_pProject, QPointF(bar / 2 + b * bar + bar / 2, kMcHeight / 2));
            if (!grab.rect().contains(at))
                return -2;
            const int grey = qGray(grab.pixel(at));
            if (grey > 170)
                number |= 1 << b;
            else if (grey > 80)
                return -1;
        }
        return number;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        movieclips::MovieSpec spec;
        spec.iFrames = kMcFrames;
        QString why;
        QVERIFY2(movieclips::bWriteNumberedMovie(m_dir.filePath(QStringLiteral("shot.mov")), spec, why), qPrintable(why));
        m_pWindow = new frmMain();
        m_pWindow->sltConfigureGUI();
        m_pViewer = m_pWindow->pGetGLWidget();
        QVERIFY(m_pViewer);
        m_pWindow->resize(900, 600);
        m_pWindow->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_pWindow));
    }

    void init()
    {
        standin::testing::vReset();
        standin::testing::vSetDecodedFrameBudget(size_t(1) << 30);
        m_pProject = standin::testing::pCreateProjectFromClip(m_dir.filePath(QStringLiteral("shot.mov")),
            QStringLiteral("shot"));
        ProjectManagerInstance::instance()->setInstance(m_pProject);
        vResizeWindow(m_pProject, m_pViewer->width(), m_pViewer->height());
        m_pViewer->vFitToClip(m_pProject);
    }

    void cleanupTestCase()
    {
        ProjectManagerInstance::instance()->setInstance(nullptr);
        delete m_pWindow;
    }

    void framesShowTheirOwnPicture_data()
    {
        QTest::addColumn<QList<int>>("frames");
        QTest::newRow("forwards") << QList<int> {0, 1, 2, 3, 4, 5};
        QTest::newRow("backwards across a key frame") << QList<int> {14, 13, 12, 11, 10};
        QTest::newRow("jumping") << QList<int> {39, 0, 25, 7, 38, 12};
    }

    void framesShowTheirOwnPicture()
    {
        QFETCH(QList<int>, frames);
        QCOMPARE(pcstctGetBaseClipInfo(m_pProject, 1)->uiCount, unsigned(kMcFrames));
        for (int frame : frames) {
            QVERIFY(bMakeFrameCurrent(m_pProject, unsigned(frame)));
            QCOMPARE(iShownNumber(), frame);
        }
    }

    // Two steps set the direction; the workers then have the next frames ready before the
    // steps reach them, so that none is decoded on the drawing thread.
    void stepsFindTheNextFramesDecoded()
    {
        for (int frame : {20, 21}) {
            QVERIFY(bMakeFrameCurrent(m_pProject, unsigned(frame)));
            QCOMPARE(iShownNumber(), frame);
        }
        QTRY_VERIFY_WITH_TIMEOUT(standin::testing::bDecodeAheadIdle(), 20000);
        standin::testing::vResetRenderTimings();
        for (int frame = 22; frame < 28; ++frame) {
            QVERIFY(bMakeFrameCurrent(m_pProject, unsigned(frame)));
            QCOMPARE(iShownNumber(), frame);
        }
        QCOMPARE(standin::testing::stctGetRenderTimings().uiReads, 0u);
    }
};

PLINTRA_TEST_MAIN(TstMovieClips)
#include "tst_movieclips.moc"
