// The Remove Grain page in the real main window: the backwards render from the current frame
// to the selection's first frame (one current-frame step, then the previous frames), no run
// from before the first frame, the viewer sent to the clip the run writes and never to clip
// 0, every control disabled at a state change, and its two keys.
#include "TrackPageFixture.h"

#include "ProjectFixtures.h"
#include "TestEnvironment.h"

#include "pages/colour/frmRemoveGrainPage.h"
#include "preferences/frmPreferences.h"
#include "standin/files/ClipFrames.h"
#include "velmor/conceal.h"
#include "velmor/insert.h"
#include "velmor/layerproperties.h"
#include "velmor/layers.h"

#include <QCheckBox>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QTemporaryDir>

class TstRemoveGrainPage : public QObject {
    Q_OBJECT

private:
    TrackPageWindow m_w;
    QTemporaryDir m_dir;
    QString m_qstrClip;
    frmRemoveGrainPage* m_pPage = nullptr;
    int m_iLayer = 0;

    CW_Instance project() const { return m_w.pProject; }

    void vOpen(int in)
    {
        m_w.pOpen(m_qstrClip);
        vSetOutputDirectory(
            project(), true, QDir(m_dir.path()).filePath(QStringLiteral("out%1").arg(quintptr(project()))));
        m_iLayer = testenv::iDrawTrackingLayer(project(), testenv::vecTrackingTruth(CW_MOTION_TRANSLATION, 0));
        CW_LayerParameterSet* layer = pGetLayerParameters(project(), m_iLayer);
        m_w.vShowTab(QStringLiteral("Remove Grain"));
        m_w.pWindow->sltUpdateGUI(2);
        QCoreApplication::processEvents();
        pGetLayerInPoint(layer)->vClearKeys();
        pGetLayerInPoint(layer)->setStaticValue(in);
    }

    QList<QPair<QString, int>> lstSteps()
    {
        QList<QPair<QString, int>> steps;
        for (const standin::LoggedStep& step : standin::testing::vecGetStepLog(project()))
            if (QString::fromStdString(step.strOperation).startsWith(QLatin1String("bRemoveGrain")))
                steps << qMakePair(QString::fromStdString(step.strOperation), int(step.uiFrame));
        return steps;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_qstrClip = testenv::qstrWriteTrackingClip(
            QDir(m_dir.path()).filePath(QStringLiteral("plane")), CW_MOTION_TRANSLATION, 14);
        QVERIFY(!m_qstrClip.isEmpty());
        QVERIFY(m_w.bMake());
        m_pPage = m_w.pWindow->findChild<frmRemoveGrainPage*>();
        QVERIFY(m_pPage);
    }

    void cleanupTestCase() { m_w.vDestroy(); }

    // From frame 10 with the selection from 5: the current frame, then 9 down to 5; the
    // viewer shows the clip written. From the first frame only the current frame; from before
    // it nothing.
    void renderBackwards_data()
    {
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("in");
        QTest::addColumn<QList<int>>("previous");
        QTest::addColumn<bool>("runs");
        QTest::newRow("from 10 to 5") << 10 << 5 << QList<int> {9, 8, 7, 6, 5} << true;
        QTest::newRow("on the first frame") << 5 << 5 << QList<int> {} << true;
        QTest::newRow("before the first frame") << 3 << 5 << QList<int> {} << false;
    }
    void renderBackwards()
    {
        QFETCH(int, current);
        QFETCH(int, in);
        QFETCH(QList<int>, previous);
        QFETCH(bool, runs);
        vOpen(in);
        m_w.pWindow->sltSetFrame(current);
        QCoreApplication::processEvents();
        QCOMPARE(int(uiGetFirstFrameSelectionOccurs(project())), in);
        testenv::DialogDriver driver;
        QMetaObject::invokeMethod(m_pPage, "btnRenderBackwards_clicked");
        QVERIFY(m_w.bWaitIdle());
        QVERIFY2(driver.qslMessages().isEmpty(), qPrintable(driver.qslMessages().join('\n')));
        QList<QPair<QString, int>> expected;
        if (runs)
            expected << qMakePair(QStringLiteral("bRemoveGrainCurrentFrame"), current);
        for (int frame : previous)
            expected << qMakePair(QStringLiteral("bRemoveGrainPreviousFrame"), frame);
        QCOMPARE(lstSteps(), expected);
        if (!runs) {
            QCOMPARE(eGetClipIDToDisplay(project()), 1u);
            return;
        }
        const CW_CLIP_ID output = eGetClipID(project(), QStringLiteral("RemoveGrain_plane"));
        QVERIFY(output != 0);
        QTRY_COMPARE_WITH_TIMEOUT(eGetClipIDToDisplay(project()), output, 5000);
        for (int frame = in; frame <= current; ++frame)
            QVERIFY(!standin::imgReadClipFrame(project(), output, unsigned(frame)).isNull());
        // The source files stay as they were.
        QCOMPARE(pcstctGetClipInfo(project(), output)->bSourceClip, false);
        QVERIFY(!pcstctGetClipInfo(project(), output)->qstrFolder.startsWith(QFileInfo(m_qstrClip).absolutePath()));
    }

    // A state change with the tab current disables every control; "t" and "o" click their
    // boxes (disabled, so nothing changes), "T" is no key of the page, and the map is not
    // among the preferences' keyboard maps.
    void stateAndKeys()
    {
        vOpen(0);
        auto* temporal = m_pPage->findChild<QCheckBox*>(QStringLiteral("chkbxTemporalFiltering"));
        QVERIFY(!temporal->isEnabled());
        QVERIFY(!m_pPage->findChild<QLineEdit*>(QStringLiteral("dedtTexture"))->isEnabled());
        QVERIFY(!m_pPage->findChild<QPushButton*>(QStringLiteral("btnNewClip"))->isEnabled());
        QKeyEvent small(QEvent::KeyPress, Qt::Key_T, Qt::NoModifier, QStringLiteral("t"));
        QKeyEvent sampling(QEvent::KeyPress, Qt::Key_O, Qt::NoModifier, QStringLiteral("o"));
        QKeyEvent capital(QEvent::KeyPress, Qt::Key_T, Qt::ShiftModifier, QStringLiteral("T"));
        QVERIFY(m_pPage->bIsPageKey(&small));
        QVERIFY(m_pPage->bIsPageKey(&sampling));
        QVERIFY(!m_pPage->bIsPageKey(&capital));
        QCoreApplication::sendEvent(m_pPage, &small);
        QVERIFY(small.isAccepted());
        QTest::qWait(200);
        QVERIFY(!temporal->isChecked());
        auto* preferences = m_w.pWindow->findChild<frmPreferences*>();
        QVERIFY(preferences);
        QVERIFY(!preferences->pGetRegisteredKeyMap(QStringLiteral("Remove Grain")));
        QVERIFY(preferences->pGetRegisteredKeyMap(QStringLiteral("Remove")));
        QVERIFY(preferences->pGetRegisteredKeyMap(QStringLiteral("Conceal")));
    }
};

PLINTRA_TEST_MAIN(TstRemoveGrainPage)
#include "tst_removegrainpage.moc"
