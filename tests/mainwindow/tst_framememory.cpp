// The memory the program keeps frames in: one budget in megabytes, from the preferences'
// display cache size, bounds the decoded frames and the display cache's textures together
// while a clip many times that size is stepped through in the window, and a budget stored in
// the preferences holds from that moment, not from the end of the next run.
#include "ProjectFixtures.h"
#include "TestEnvironment.h"

#include "app/ProjectManagerInstance.h"
#include "app/Settings.h"
#include "mainwindow/frmMain.h"
#include "preferences/frmPreferences.h"
#include "standin/testing/testing.h"
#include "velmor.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <memory>

namespace {

constexpr qint64 kFmMiB = 1024 * 1024;
// The stores need no margin over the budget: a frame being decoded holds its room before
// it is decoded, and a texture grows only once the decoded frames have made room for it.
constexpr qint64 kFmMargin = 0;
constexpr qint64 kFmFrameBytes = 512 * 256 * 4;

// Frames numbered from 1001, each one flat colour of its own.
QString qstrFmWriteClip(const QString& folder, int frames, int width, int height)
{
    for (int k = 0; k < frames; ++k) {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(QColor::fromHsv((k * 29) % 360, 200, 230));
        if (!image.save(QDir(folder).filePath(QStringLiteral("shot.%1.png").arg(1001 + k))))
            return QString();
    }
    return QDir(folder).filePath(QStringLiteral("shot.1001.png"));
}

// What the stores hold. The decoded frames are counted too, those kept and those in hand
// (decoded, not kept yet), every frame of the clip being of the same size.
qint64 iFmHeld(qint64 frameBytes)
{
    const qint64 decoded = std::max(qint64(standin::testing::uiGetDecodedFrameBytes()),
        qint64(standin::testing::uiGetDecodedFrameCount() + standin::testing::uiGetFramesBeingDecoded()) * frameBytes);
    return decoded + qint64(standin::testing::uiGetFrameTextureBytes());
}

QString qstrFmHeld()
{
    return QStringLiteral("decoded %1 KiB (%2 frames kept, %3 in hand), textures %4 KiB")
        .arg(standin::testing::uiGetDecodedFrameBytes() / 1024)
        .arg(standin::testing::uiGetDecodedFrameCount())
        .arg(standin::testing::uiGetFramesBeingDecoded())
        .arg(standin::testing::uiGetFrameTextureBytes() / 1024);
}

CW_Instance pFmCurrent()
{
    return ProjectManagerInstance::instance()->getInstance();
}

} // namespace

class TstFrameMemory : public QObject {
    Q_OBJECT

    std::unique_ptr<frmMain> m_pWindow;
    std::unique_ptr<QTemporaryDir> m_pDir;
    // The most the stores held after a step, and the size of the clip's frames.
    qint64 m_iMostHeld = 0;
    qint64 m_iFrameBytes = 0;

    // Opens a project over a generated clip in the window, as the File menu does, with the
    // display cache preferences as given.
    void vOpenClip(int frames, int width, int height, int megabytes, bool textures)
    {
        m_iFrameBytes = qint64(width) * height * 4;
        QSettings* settings = pGetUserSettings();
        settings->setValue(QStringLiteral("UseDisplayCache"), textures);
        settings->setValue(QStringLiteral("MaxDisplayCacheSize"), megabytes);
        settings->setValue(QStringLiteral("FileCacheFolder"), m_pDir->path());
        settings->setValue(QStringLiteral("FirstRun"), false);
        const QString first = qstrFmWriteClip(m_pDir->path(), frames, width, height);
        QVERIFY(!first.isEmpty());
        const QString project = testenv::qstrWriteProject(m_pDir->filePath(QStringLiteral("memory.pln")), first, 2018);
        testenv::DialogDriver driver;
        m_pWindow->sltFileOpenProject(project);
        QTRY_VERIFY_WITH_TIMEOUT(bIsValidInstance(pFmCurrent()), 10000);
        QVERIFY2(driver.seen.isEmpty(), qPrintable(driver.seen.value(0).qstrText));
        QCOMPARE(pcstctGetBaseClipInfo(pFmCurrent(), 1)->uiCount, unsigned(frames));
        QTRY_COMPARE_WITH_TIMEOUT(standin::testing::stctGetRenderTimings().iLastDrawnFrame, 0, 5000);
    }

    // Clicks next (or previous) frame, and after every step, once its frame is drawn, checks
    // what the stores hold against the budget.
    void vStepWithin(int steps, bool forward, qint64 budget)
    {
        for (int k = 0; k < steps; ++k) {
            const int target = int(uiGetFrameNumber(pFmCurrent())) + (forward ? 1 : -1);
            QTest::mouseClick(forward ? m_pWindow->btnNextFrame : m_pWindow->btnPreviousFrame, Qt::LeftButton);
            QTRY_COMPARE_WITH_TIMEOUT(standin::testing::stctGetRenderTimings().iLastDrawnFrame, target, 5000);
            const qint64 held = iFmHeld(m_iFrameBytes);
            m_iMostHeld = std::max(m_iMostHeld, held);
            QVERIFY2(
                held <= budget + kFmMargin, qPrintable(QStringLiteral("frame %1: %2").arg(target).arg(qstrFmHeld())));
        }
    }

private slots:
    void init()
    {
        m_pDir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_pDir->isValid());
        standin::testing::vReset();
        standin::testing::vResetRenderTimings();
        m_iMostHeld = 0;
        m_pWindow = std::make_unique<frmMain>();
        m_pWindow->sltConfigureGUI();
        m_pWindow->sltUpdateGUI(1);
        m_pWindow->resize(1200, 800);
        m_pWindow->move(0, 0);
        m_pWindow->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_pWindow.get()));
    }

    void cleanup()
    {
        standin::testing::vSetDecodeAheadDelay(0);
        if (bIsValidInstance(pFmCurrent()))
            vSetProjectHasChanged(pFmCurrent(), false);
        m_pWindow.reset();
        ProjectManagerInstance::instance()->setInstance(nullptr);
        standin::testing::vReset();
        QTRY_VERIFY_WITH_TIMEOUT(standin::testing::bDecodeAheadIdle(), 10000);
        m_pDir.reset();
    }

    // Forwards through the whole clip and back part of the way: after every step the
    // decoded frames (those being decoded too) and the textures hold no more than the budget.
    void steppingStaysWithinTheBudget_data()
    {
        QTest::addColumn<int>("frames");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("megabytes");
        QTest::addColumn<bool>("textures");
        // Frames of half a megabyte: the clip is five times the budget.
        QTest::newRow("frames kept as textures") << 40 << 512 << 256 << 4 << true;
        QTest::newRow("one texture refilled") << 40 << 512 << 256 << 4 << false;
        // Frames of 2.25 MB, two of them no more than the textures' half of the budget.
        QTest::newRow("large frames") << 16 << 1024 << 576 << 8 << true;
    }

    void steppingStaysWithinTheBudget()
    {
        QFETCH(int, frames);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, megabytes);
        QFETCH(bool, textures);
        vOpenClip(frames, width, height, megabytes, textures);
        if (QTest::currentTestFailed())
            return;
        // Frames decoded ahead stay in hand a while before they are kept, as on a busy machine.
        standin::testing::vSetDecodeAheadDelay(20);
        QCOMPARE(standin::testing::iGetDisplayCacheMBytes(), qint64(megabytes));
        const qint64 budget = megabytes * kFmMiB;
        vStepWithin(frames - 1, true, budget);
        if (QTest::currentTestFailed())
            return;
        vStepWithin(frames / 2, false, budget);
        if (QTest::currentTestFailed())
            return;
        // Once the workers are done, too; and the budget was there to be used.
        QTRY_VERIFY_WITH_TIMEOUT(standin::testing::bDecodeAheadIdle(), 10000);
        QVERIFY2(iFmHeld(m_iFrameBytes) <= budget + kFmMargin, qPrintable(qstrFmHeld()));
        QVERIFY2(m_iMostHeld > budget / 2, qPrintable(QString::number(m_iMostHeld)));
    }

    // A budget stored with OK in the preferences bounds the stores at once, before any step
    // or run; switching the textures off drops them at once.
    void storedPreferencesApplyAtOnce_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("untick");
        QTest::addColumn<int>("megabytes");
        QTest::newRow("a smaller budget") << QStringLiteral("2") << false << 2;
        QTest::newRow("textures switched off") << QString() << true << 8;
    }

    void storedPreferencesApplyAtOnce()
    {
        QFETCH(QString, typed);
        QFETCH(bool, untick);
        QFETCH(int, megabytes);
        vOpenClip(40, 512, 256, 8, true);
        if (QTest::currentTestFailed())
            return;
        vStepWithin(24, true, 8 * kFmMiB);
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(standin::testing::uiGetFrameTextureBytes() > 4 * kFmFrameBytes, qPrintable(qstrFmHeld()));

        testenv::DialogDriver driver;
        bool edited = false;
        driver.handler = [&](QWidget* widget) {
            auto* preferences = qobject_cast<frmPreferences*>(widget);
            if (!preferences)
                return false;
            preferences->tabwPreferences->setCurrentWidget(preferences->tabOutputSettings);
            QCoreApplication::processEvents();
            if (!typed.isEmpty()) {
                QLineEdit* size = preferences->iedtPreferencesMaxDisplayCacheSize;
                size->setFocus();
                size->selectAll();
                QTest::keyClicks(size, typed);
            }
            if (untick) {
                QCheckBox* box = preferences->chkbxPreferencesUseDisplayCache;
                QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
            }
            edited = preferences->chkbxPreferencesUseDisplayCache->isChecked() != untick;
            QTest::mouseClick(preferences->btnPreferencesOK, Qt::LeftButton);
            return true;
        };
        m_pWindow->actViewPreferences->trigger();
        QVERIFY(edited);
        QCOMPARE(driver.seen.size(), 1);
        QCOMPARE(pGetUserSettings()->value(QStringLiteral("MaxDisplayCacheSize")).toInt(), megabytes);

        // No step, no run: the stores are within the new budget now.
        QCOMPARE(standin::testing::iGetDisplayCacheMBytes(), qint64(megabytes));
        const qint64 budget = megabytes * kFmMiB;
        QVERIFY2(iFmHeld(m_iFrameBytes) <= budget + kFmMargin, qPrintable(qstrFmHeld()));
        // Without the display cache, the shown frame's texture and the viewer's small images
        // (less than a frame here) are all the textures there are.
        if (untick)
            QVERIFY2(standin::testing::uiGetFrameTextureBytes() <= 2 * kFmFrameBytes, qPrintable(qstrFmHeld()));
        vStepWithin(10, false, budget);
    }
};

PLINTRA_TEST_MAIN(TstFrameMemory)
#include "tst_framememory.moc"
