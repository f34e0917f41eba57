// The Conceal, shapes' matte and lens runs make their next frames on the other cores while a
// step writes its own, over the generated shot of a textured plane crossed by a disc (frames
// 1001 on): a run's files are byte for byte those of the same run made one frame at a time,
// its steps take the frames made ahead, and a parameter or shape changed while the next
// frames were being made is rendered as it is now.
#include "RegionScene.h"
#include "TestEnvironment.h"

#include "standin/files/ClipFrames.h"
#include "standin/files/ViewerFrames.h"
#include "standin/testing/testing.h"
#include "velmor.h"
#include "velmor/conceal.h"
#include "velmor/layers.h"
#include "velmor/lens.h"
#include "velmor/matte.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <functional>

using namespace regionscene;

namespace {

enum class RaRender { Conceal, ShapesMatte, Undistort };

} // namespace

Q_DECLARE_METATYPE(RaRender)

class TstRunsAhead : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_qstrFolder;
    CW_Instance m_pProject = nullptr;
    int m_iLayer = 0;

    QString qstrInput(int k) const { return QDir(m_qstrFolder).filePath(QStringLiteral("shot.%1.png").arg(1001 + k)); }

    CW_CLIP_ID eNewOutput(const QString& name)
    {
        CW_ClipInfo info;
        info.qstrFileName = name;
        info.bSourceClip = false;
        return eRegisterDerivedClip(m_pProject, 1, &info, name, false);
    }

    // A new project of the shot with the tracked disc's layer current, set up for the render.
    void vOpen(RaRender render)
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
        if (render == RaRender::Conceal) {
            vSetRenderLayer(m_pProject, CW_MODULE_CONCEAL, m_iLayer, true, nullptr);
            CW_ConcealParameterSet* p = pGetConcealParameters(m_pProject, m_iLayer);
            QVERIFY(p);
            // Noise is seeded by the frame: a frame made with another's seed shows.
            p->pSmoothing->setStaticValue(true);
            p->pNoise->setStaticValue(true);
        } else if (render == RaRender::Undistort) {
            CW_CameraParameterSet* set = pGetClipCameraParameters(m_pProject, 1);
            QVERIFY(set);
            set->pCameraModel->setStaticValue(1);
            set->pK1->setStaticValue(-0.08f);
            set->pInputClip->setStaticValue(1);
        } else {
            QVERIFY(pGetMatteParameters(m_pProject, m_iLayer));
        }
    }

    // Makes the render write into a new clip of the name; returns it.
    CW_CLIP_ID eWriteInto(RaRender render, const QString& name)
    {
        CW_CLIP_ID output = 0;
        if (render == RaRender::Undistort) {
            CW_ClipInfo info;
            info.bSourceClip = false;
            output = eRegisterBaseClip(m_pProject, name, *pcstctGetBaseClipInfo(m_pProject, 1), info);
            pGetClipCameraParameters(m_pProject, 1)->pUndistortedClip->setStaticValue(output);
        } else {
            output = eNewOutput(name);
            if (render == RaRender::Conceal)
                pGetConcealParameters(m_pProject, m_iLayer)->pOutputClip->setStaticValue(output);
            else
                pGetMatteParameters(m_pProject, m_iLayer)->pOutputClip->setStaticValue(output);
        }
        return output;
    }

    static CW_BOOL bStep(RaRender render, CW_Instance project, int delta)
    {
        switch (render) {
        case RaRender::Conceal:
            return delta == 0 ? bConcealSelectionCurrentFrame(project)
                : delta > 0   ? bConcealSelectionNextFrame(project)
                              : bConcealSelectionPreviousFrame(project);
        case RaRender::ShapesMatte:
            return delta == 0 ? bMatteSelectionCurrentFrame(project)
                : delta > 0   ? bMatteSelectionNextFrame(project)
                              : bMatteSelectionPreviousFrame(project);
        case RaRender::Undistort:
            return delta == 0 ? bUndistortCurrentFrame(project)
                : delta > 0   ? bUndistortNextFrame(project)
                              : bUndistortPreviousFrame(project);
        }
        return false;
    }

    static bool bAheadIdle(RaRender render)
    {
        switch (render) {
        case RaRender::Conceal:
            return standin::testing::bConcealAheadIdle();
        case RaRender::ShapesMatte:
            return standin::testing::bShapesMatteAheadIdle();
        case RaRender::Undistort:
            return standin::testing::bLensAheadIdle();
        }
        return true;
    }

    // A run from first to last (either way) as the pages' runs step it; false when a step fails.
    bool bRun(RaRender render, int first, int last)
    {
        const int delta = last >= first ? 1 : -1;
        if (!bMakeFrameCurrent(m_pProject, unsigned(first)) || !bStep(render, m_pProject, 0))
            return false;
        for (int k = first + delta; k != last + delta; k += delta)
            if (!bStep(render, m_pProject, delta) || !bMakeFrameCurrent(m_pProject, unsigned(k)))
                return false;
        return true;
    }

    QByteArray baFile(CW_CLIP_ID clip, int k)
    {
        QFile file(standin::qstrClipFramePath(m_pProject, clip, unsigned(k)));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Frame k made by a step of its own, nothing made ahead, into a new clip of the name.
    QByteArray baAlone(RaRender render, int k, const QString& name)
    {
        standin::testing::vSetWorkAhead(false);
        const auto ahead = qScopeGuard([] { standin::testing::vSetWorkAhead(true); });
        const CW_CLIP_ID clip = eWriteInto(render, name);
        if (!bMakeFrameCurrent(m_pProject, unsigned(k)) || !bStep(render, m_pProject, 0))
            return QByteArray();
        return baFile(clip, k);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_qstrFolder = QDir(m_dir.path()).filePath(QStringLiteral("shot"));
        QVERIFY(QDir().mkpath(m_qstrFolder));
        for (int k = 0; k < kiFrames; ++k)
            QVERIFY(imgFrame(k, false).save(qstrInput(k)));
    }

    void cleanupTestCase()
    {
        if (m_pProject)
            vCloseProject(m_pProject);
    }

    void runMatchesOneFrameAtATime_data()
    {
        QTest::addColumn<RaRender>("render");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("last");
        QTest::newRow("conceal forwards") << RaRender::Conceal << 9 << 20;
        QTest::newRow("conceal backwards") << RaRender::Conceal << 20 << 9;
        QTest::newRow("shapes' matte forwards") << RaRender::ShapesMatte << 9 << 20;
        QTest::newRow("shapes' matte backwards") << RaRender::ShapesMatte << 20 << 9;
        QTest::newRow("undistort forwards") << RaRender::Undistort << 0 << 11;
        QTest::newRow("undistort backwards") << RaRender::Undistort << 47 << 36;
    }

    // Every step after the run's second takes its frame made ahead (the first, at the current
    // frame, starts no run but counts a frame's memory; the second starts the pieces after it
    // before making its own), and the files are those of the run made one frame at a time,
    // nothing ahead.
    void runMatchesOneFrameAtATime()
    {
        QFETCH(RaRender, render);
        QFETCH(int, first);
        QFETCH(int, last);
        vOpen(render);
        if (QTest::currentTestFailed())
            return;
        const CW_CLIP_ID ahead = eWriteInto(render, QStringLiteral("Run_ahead"));
        const unsigned long long takenBefore = standin::testing::uiGetRunFramesTakenAhead();
        QVERIFY(bRun(render, first, last));
        const int frames = std::abs(last - first) + 1;
        QCOMPARE(int(standin::testing::uiGetRunFramesTakenAhead() - takenBefore), frames - 2);
        QTRY_VERIFY_WITH_TIMEOUT(bAheadIdle(render), 10000);

        standin::testing::vSetWorkAhead(false);
        const auto restore = qScopeGuard([] { standin::testing::vSetWorkAhead(true); });
        const CW_CLIP_ID single = eWriteInto(render, QStringLiteral("Run_single"));
        QVERIFY(bRun(render, first, last));
        for (int k = std::min(first, last); k <= std::max(first, last); ++k) {
            const QByteArray made = baFile(ahead, k);
            QVERIFY2(!made.isEmpty(), qPrintable(QString::number(1001 + k)));
            QVERIFY2(made == baFile(single, k), qPrintable(QString::number(1001 + k)));
        }
    }

    void changesWhileAheadAreRenderedAsTheyAreNow_data()
    {
        QTest::addColumn<RaRender>("render");
        QTest::addColumn<QString>("change");
        QTest::newRow("conceal colour") << RaRender::Conceal << "colour";
        QTest::newRow("conceal shape") << RaRender::Conceal << "shape";
        QTest::newRow("shapes' matte shape") << RaRender::ShapesMatte << "shape";
        QTest::newRow("undistort lens") << RaRender::Undistort << "lens";
    }

    // A run stepped to frame 1011 has made 1012 on; the change then made shows in 1012 as in
    // 1012 made alone after it, and 1012 is not what it was before the change.
    void changesWhileAheadAreRenderedAsTheyAreNow()
    {
        QFETCH(RaRender, render);
        QFETCH(QString, change);
        vOpen(render);
        if (QTest::currentTestFailed())
            return;
        const QByteArray before = baAlone(render, 11, QStringLiteral("Before"));
        QVERIFY(!before.isEmpty());
        const CW_CLIP_ID run = eWriteInto(render, QStringLiteral("Run"));
        QVERIFY(bRun(render, 9, 10));
        QTRY_VERIFY_WITH_TIMEOUT(bAheadIdle(render), 10000);
        if (change == QLatin1String("colour")) {
            CW_ConcealParameterSet* p = pGetConcealParameters(m_pProject, m_iLayer);
            p->pColour->setStaticValue(true);
            p->pRed->setStaticValue(1.0f);
        } else if (change == QLatin1String("shape")) {
            standin::LayerGeometry geometry = standin::testing::stctGetLayerGeometry(m_pProject, m_iLayer);
            for (standin::ShapePoint& point : geometry.mapShapeKeys[11])
                point.dX += 9.0;
            standin::testing::vSetLayerGeometry(m_pProject, m_iLayer, geometry);
        } else {
            pGetClipCameraParameters(m_pProject, 1)->pK1->setStaticValue(0.05f);
        }
        QVERIFY(bStep(render, m_pProject, 1));
        const QByteArray made = baFile(run, 11);
        QVERIFY(!made.isEmpty());
        QVERIFY(made == baAlone(render, 11, QStringLiteral("After")));
        QVERIFY(made != before);
    }
};

PLINTRA_TEST_MAIN(TstRunsAhead)
#include "tst_runsahead.moc"
