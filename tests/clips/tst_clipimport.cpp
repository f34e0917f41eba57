// Clip import and the Proxy Clips panel in the real main window: the import dialog reads a
// generated sequence and the new clip is filed as a proxy of the main clip, shown, or left
// off the display with the out-of-range notice; the panel lists each proxy level in its own
// slot, clears, imports and refuses proxies, and the viewer draws the proxy in the main
// clip's place.
#include "../pages/TrackPageFixture.h"
#include "ComboDriving.h"
#include "ProjectFixtures.h"
#include "TestEnvironment.h"

#include "app/ShellAccessors.h"
#include "clips/ClipImport.h"
#include "clips/NewProjectDialog.h"
#include "clips/frmClipPage.h"
#include "clips/frmProxyControls.h"
#include "viewer/ViewOptionsManager.h"

#include <QFileDialog>
#include <QPushButton>
#include <QTemporaryDir>

namespace {

// Clips numbered from 1001 thus end at 1003, and the frame that init() selects is 1002.
constexpr int kiFrames = 3;
// Pixels are counted by exact match, which works because PNG keeps colours without loss. The main
// clip must not contain this colour, or the checks for zero proxy pixels would fail.
const QRgb kProxyColour = qRgb(200, 30, 30);

// Numbered files prefix.<first>.png ... of one colour; the first file's path.
QString qstrWriteFlatClip(const QString& folder, const QString& prefix, int first, int count, QSize size, QRgb colour)
{
    QDir().mkpath(folder);
    QString firstPath;
    for (int n = first; n < first + count; ++n) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(colour);
        // Pads the number to four digits: 1 gives "other.0001.png" and 1001 gives
        // "plane_half.1001.png".
        const QString path = QDir(folder).filePath(QStringLiteral("%1.%2.png").arg(prefix).arg(n, 4, 10, QLatin1Char('0')));
        // The empty path makes fnImport() cancel the dialog, so a clip that could not be written
        // shows up as a failed import.
        if (!image.save(path))
            return QString();
        if (firstPath.isEmpty())
            firstPath = path;
    }
    return firstPath;
}

} // namespace

// One window serves all the tests, while each test gets its own folder and a newly opened project.
// The main clip has ID 1, so an imported clip is recognised by an ID above 1, and 0 means no clip.
class TstClipImport : public QObject {
    Q_OBJECT

private:
    TrackPageWindow m_w;
    std::unique_ptr<QTemporaryDir> m_pDir;

    frmProxyControls* pProxies() const { return m_w.pWindow->findChild<frmProxyControls*>(); }
    // RGB32 pixels read back with full alpha, as qRgb() makes them, so they can be compared with
    // kProxyColour directly.
    QImage imgViewer() { return m_w.pViewer->grabFramebuffer().convertToFormat(QImage::Format_RGB32); }
    int iCountProxyPixels()
    {
        // Asks for a redraw and lets it happen before the grab; otherwise the count could come
        // from the picture before the last change.
        m_w.pWindow->sltUpdateGL();
        QCoreApplication::processEvents();
        const QImage grabbed = imgViewer();
        int count = 0;
        for (int y = 0; y < grabbed.height(); ++y)
            for (int x = 0; x < grabbed.width(); ++x)
                if (grabbed.pixel(x, y) == kProxyColour)
                    ++count;
        return count;
    }

    // Answers the import dialog: the file, then the parent clip's entry (0 "None", 1 the
    // main clip), then Import; an empty path cancels the dialog.
    std::function<bool(QWidget*)> fnImport(const QString& path, int parentEntry)
    {
        // Made once and captured by copy, so the handler still has it after fnImport() has
        // returned.
        auto files = testenv::fnAnswerFileDialog(path);
        return [files, path, parentEntry](QWidget* shown) {
            // The file dialog opens on top of the import dialog and comes to this same handler in
            // a later call, so it gets the first look at every window.
            if (files(shown))
                return true;
            auto* dialog = qobject_cast<NewProjectDialog*>(shown);
            // False says that the window is not one of these two, which leaves message boxes to
            // the driver.
            if (!dialog)
                return false;
            // After the driver's poll returns, so that it can answer the file dialog.
            QTimer::singleShot(0, dialog, [dialog, path, parentEntry] {
                // The import dialog is the timer's context object, so the clicks are dropped if it
                // is deleted before they run.
                if (path.isEmpty()) {
                    QTest::mouseClick(dialog->buttonBox->button(QDialogButtonBox::Cancel), Qt::LeftButton);
                    return;
                }
                // The file dialog is answered while this click is being handled, so the file is
                // chosen before the parent entry and Import follow.
                QTest::mouseClick(dialog->chooseClipButton, Qt::LeftButton);
                testenv::vChooseComboEntry(dialog->parentClipCombo, parentEntry);
                QTest::mouseClick(dialog->buttonBox->button(QDialogButtonBox::Ok), Qt::LeftButton);
            });
            // Reports the dialog as answered although the clicks are still queued.
            return true;
        };
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_w.bMake());
    }
    void cleanupTestCase()
    {
        m_w.vDestroy();
    }
    void init()
    {
        m_pDir = std::make_unique<QTemporaryDir>();
        // Written anew for each test, as cleanup() deletes the folder with everything in it.
        const QString first = testenv::qstrWriteTrackingClip(m_pDir->filePath(QStringLiteral("plate")), 0, kiFrames);
        QVERIFY(!first.isEmpty());
        // Opens the sequence as the main clip, the one that later imports can name as their
        // parent.
        QVERIFY(m_w.pOpen(first));
        // The second frame, so that frame numbers and positions differ.
        m_w.pWindow->sldrFrameNumber->setValue(1);
        pGetViewOptionsManager()->setProxyScale(0);
    }
    void cleanup()
    {
        // The view options are reached through a global accessor and not through the project, so a
        // scale set by one test is put back here.
        pGetViewOptionsManager()->setProxyScale(0);
        // The project closes before its folder goes, because the clips it reads lie in there.
        m_w.vClose();
        m_pDir.reset();
    }

    void importRegistersTheSequenceFromItsFiles()
    {
        const QString path = testenv::qstrWriteTrackingClip(m_pDir->filePath(QStringLiteral("second")), 1, kiFrames);
        testenv::DialogDriver driver;
        // Entry 0 gives the clip no parent, so it must end up as its own base clip below.
        driver.handler = fnImport(path, 0);
        const CW_CLIP_ID clip = bImportClip(m_w.pWindow->findChild<frmClipPage*>(), 0, 1);
        QVERIFY(clip > 1);
        QCOMPARE(eGetLastClipID(m_w.pProject), clip);
        QCOMPARE(eGetBaseClipID(m_w.pProject, clip), clip);
        const CW_ClipInfo* info = pcstctGetClipInfo(m_w.pProject, clip);
        QVERIFY(info);
        // Both sides go through absolutePath(), so a difference in how the folder is written does
        // not matter.
        QCOMPARE(QDir(info->qstrFolder).absolutePath(), QDir(m_pDir->filePath(QStringLiteral("second"))).absolutePath());
        QCOMPARE(info->iFirstFileNumber, 1001);
        // 1000 + 3 = 1003, the last of the three files.
        QCOMPARE(info->iLastFileNumber, 1000 + kiFrames);
        // Inside the current frame, with a page: the new clip is shown.
        QCOMPARE(eGetClipIDToDisplay(m_w.pProject), clip);
        QCOMPARE(driver.qslMessages(), QStringList());
    }

    void halfResolutionProxyOfTheMainClip()
    {
        // Half the main clip's width and height, with the same numbers 1001 to 1003, so a proxy
        // frame exists for each frame of the main clip.
        const QString path = qstrWriteFlatClip(m_pDir->filePath(QStringLiteral("proxy")), QStringLiteral("plane_half"),
            1001, kiFrames, QSize(testenv::kiTrackingClipWidth / 2, testenv::kiTrackingClipHeight / 2), kProxyColour);
        testenv::DialogDriver driver;
        driver.handler = fnImport(path, 1);
        const CW_CLIP_ID clip = bImportClip(m_w.pWindow->findChild<frmClipPage*>(), 0, 1);
        QVERIFY(clip > 1);
        QCOMPARE(getProxyHalfResClipID(m_w.pProject), clip);
        // The size decides the level: a half-size clip fills the half slot and leaves the quarter
        // slot at 0.
        QCOMPARE(getProxyQuarterResClipID(m_w.pProject), CW_CLIP_ID(0));
        // A proxy is not put on display.
        QCOMPARE(eGetClipIDToDisplay(m_w.pProject), CW_CLIP_ID(1));
        // Taken while the scale is still 0, to show that importing alone does not bring the proxy
        // into the viewer.
        QCOMPARE(iCountProxyPixels(), 0);
        // At half scale the viewer draws the proxy over the whole frame's place.
        pGetViewOptionsManager()->setProxyScale(1);
        const float zoom = fGetZoom(m_w.pProject);
        // The area the main clip covers on screen at the current zoom. The proxy has half the size
        // but must fill the same area; drawn at its own size it would cover only a quarter.
        const int area = int(testenv::kiTrackingClipWidth * zoom) * int(testenv::kiTrackingClipHeight * zoom);
        // Asks for more than nine tenths, as blended pixels at the border do not match exactly.
        // Each retry redraws and counts again.
        QTRY_VERIFY2(iCountProxyPixels() > area * 9 / 10, qPrintable(QString::number(iCountProxyPixels())));
        QCOMPARE(driver.qslMessages(), QStringList());
    }

    void unrelatedClipOutsideTheCurrentFrame()
    {
        // Numbered 1 and 2: no frame of it lies at the main clip's frame 1002.
        const QString path = qstrWriteFlatClip(
            m_pDir->filePath(QStringLiteral("other")), QStringLiteral("other"), 1, 2, QSize(64, 48), qRgb(0, 90, 0));
        testenv::DialogDriver driver;
        driver.handler = fnImport(path, 0);
        const CW_CLIP_ID clip = bImportClip(m_w.pWindow->findChild<frmClipPage*>(), 0, 1);
        QVERIFY(clip > 1);
        // The import succeeds all the same; the notice concerns only what is displayed.
        QCOMPARE(driver.qslMessages(),
            QStringList {QStringLiteral("Current frame out of range of new clip.\nReverting display to previously displayed clip.")});
        QCOMPARE(eGetClipIDToDisplay(m_w.pProject), CW_CLIP_ID(1));
        // Still a clip of the project.
        QCOMPARE(qstrGetClipName(m_w.pProject, clip), QStringLiteral("other"));
    }

    void cancelledImportChangesNothing()
    {
        testenv::DialogDriver driver;
        // The empty path makes fnImport() press Cancel.
        driver.handler = fnImport(QString(), 0);
        const size_t before = pglGetClipList(m_w.pProject).size();
        // 0 is the result for no clip, and the list size below shows that no half-made clip stays
        // behind.
        QCOMPARE(bImportClip(m_w.pWindow->findChild<frmClipPage*>(), 0, 1), CW_CLIP_ID(0));
        QCOMPARE(pglGetClipList(m_w.pProject).size(), before);
        QCOMPARE(eGetClipIDToDisplay(m_w.pProject), CW_CLIP_ID(1));
        QCOMPARE(driver.qslMessages(), QStringList());
    }

    void engineFailureInTheImportIsShown()
    {
        // The project goes while the dialog is open: the engine refuses the new clip, the
        // dialog says so and nothing is imported.
        const QString path = testenv::qstrWriteTrackingClip(m_pDir->filePath(QStringLiteral("late")), 1, kiFrames);
        testenv::DialogDriver driver;
        auto import = fnImport(path, 0);
        driver.handler = [import](QWidget* shown) {
            // Queued before import() queues its clicks, so the project is gone by the time Import
            // is pressed.
            if (qobject_cast<NewProjectDialog*>(shown))
                QTimer::singleShot(0, [] { standin::testing::vReset(); });
            return import(shown);
        };
        // Runs without a clip page, as the panel tests below do too.
        QCOMPARE(bImportClip(nullptr, 0, 1), CW_CLIP_ID(0));
        QCOMPARE(driver.qslMessages(), QStringList {QStringLiteral("There is no open project.")});
        // This handle and the manager's still name the project that was reset. Both are emptied so
        // that cleanup() does not work on a project that no longer exists.
        m_w.pProject = nullptr;
        ProjectManagerInstance::instance()->setInstance(nullptr);
    }

    void panelNoneClearsTheProxyAndRedraws()
    {
        const QString path = qstrWriteFlatClip(m_pDir->filePath(QStringLiteral("proxy")), QStringLiteral("plane_half"),
            1001, kiFrames, QSize(testenv::kiTrackingClipWidth / 2, testenv::kiTrackingClipHeight / 2), kProxyColour);
        {
            // The block ends the driver's life after the import, so it is not around for the later
            // steps.
            testenv::DialogDriver driver;
            driver.handler = fnImport(path, 1);
            QVERIFY(bImportClip(nullptr, 0, 1) > 1);
        }
        pGetViewOptionsManager()->setProxyScale(1);
        // Makes sure the proxy was on screen first; without that, the zero count at the end would
        // prove nothing.
        QTRY_VERIFY(iCountProxyPixels() > 0);
        frmProxyControls* panel = pProxies();
        QVERIFY(panel && panel->iccboxProxyHalfResClip->isEnabled());
        // "Import", "None", then the proxy, which is shown.
        QCOMPARE(panel->iccboxProxyHalfResClip->itemText(1), QStringLiteral("None"));
        QCOMPARE(panel->iccboxProxyHalfResClip->currentIndex(), 2);
        QCOMPARE(panel->iccboxProxyQuarterResClip->currentText(), QStringLiteral("None"));
        // Entry 1 is "None", as checked above.
        testenv::vChooseComboEntry(panel->iccboxProxyHalfResClip, 1);
        QCOMPARE(getProxyHalfResClipID(m_w.pProject), CW_CLIP_ID(0));
        // The viewer has to go back to the main clip by itself, although the proxy scale is still
        // 1.
        QTRY_COMPARE(iCountProxyPixels(), 0);
    }

    // A half and a quarter proxy and a full-size clip of the main clip: each slot lists
    // "Import", "None" and the proxy of its own level only, and shows it.
    void panelListsEachLevelInItsSlot()
    {
        const QSize full(testenv::kiTrackingClipWidth, testenv::kiTrackingClipHeight);
        // All three get the main clip as parent, so only the size tells them apart. The full-size
        // one comes last and would displace a proxy if the level were not checked.
        const struct {
            const char* name;
            QSize size;
        } clips[] = {{"plane_half", full / 2}, {"plane_quarter", full / 4}, {"plane_full", full}};
        for (const auto& clip : clips) {
            testenv::DialogDriver driver;
            driver.handler = fnImport(qstrWriteFlatClip(m_pDir->filePath(QString::fromLatin1(clip.name)),
                                          QString::fromLatin1(clip.name), 1001, kiFrames, clip.size, kProxyColour),
                1);
            QVERIFY(bImportClip(nullptr, 0, 1) > 1);
        }
        // Brings the panel up to date with the project before its lists are read.
        m_w.pWindow->sltUpdateGUI();
        frmProxyControls* panel = pProxies();
        QVERIFY(panel);
        // Reads the entries in order, so the comparisons below also catch an extra or misplaced
        // one.
        const auto listed = [](const CWKClipComboBox* combo) {
            QStringList texts;
            for (int i = 0; i < combo->count(); ++i)
                texts << combo->itemText(i);
            return texts;
        };
        const QString half = qstrGetClipName(m_w.pProject, getProxyHalfResClipID(m_w.pProject));
        const QString quarter = qstrGetClipName(m_w.pProject, getProxyQuarterResClipID(m_w.pProject));
        QCOMPARE(half, QStringLiteral("plane_half"));
        QCOMPARE(quarter, QStringLiteral("plane_quarter"));
        QCOMPARE(listed(panel->iccboxProxyHalfResClip),
            (QStringList {QStringLiteral("Import"), QStringLiteral("None"), half}));
        QCOMPARE(listed(panel->iccboxProxyQuarterResClip),
            (QStringList {QStringLiteral("Import"), QStringLiteral("None"), quarter}));
        QCOMPARE(panel->iccboxProxyHalfResClip->currentText(), half);
        QCOMPARE(panel->iccboxProxyQuarterResClip->currentText(), quarter);
    }

    void panelImport_data()
    {
        QTest::addColumn<bool>("quarterSlot");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("becomesProxy");
        QTest::addColumn<QString>("message");
        // Builds the expected refusal for the slot that was used, not for the size of the clip: a
        // quarter-size clip in the half slot is told that it is not a half-resolution proxy.
        const auto refused = [](bool quarter) {
            return QStringLiteral("The imported clip is not a %1-resolution proxy of the main clip.\nA proxy must be "
                                  "imported with the main clip as its parent, at %2 of its size.\nThe proxy is "
                                  "unchanged.")
                .arg(quarter ? QStringLiteral("quarter") : QStringLiteral("half"),
                    quarter ? QStringLiteral("a quarter") : QStringLiteral("half"));
        };
        // "cancel" matches none of the kinds that write a clip in panelImport(), so the path stays
        // empty and the dialog is cancelled.
        QTest::newRow("cancelled") << false << QStringLiteral("cancel") << false << QString();
        QTest::newRow("half size of the main clip") << false << QStringLiteral("half") << true << QString();
        QTest::newRow("full size") << false << QStringLiteral("full") << false << refused(false);
        // The size is right but the parent is "None", so this row shows that size alone does not
        // make a proxy.
        QTest::newRow("half size of another shot")
            << false << QStringLiteral("unrelated half") << false << refused(false);
        QTest::newRow("quarter size in the half slot") << false << QStringLiteral("quarter") << false << refused(false);
        // Together with the row before it, shows that the same clip is refused or taken depending
        // on the slot it is imported from.
        QTest::newRow("quarter size in the quarter slot") << true << QStringLiteral("quarter") << true << QString();
        QTest::newRow("half size in the quarter slot") << true << QStringLiteral("half") << false << refused(true);
    }
    void panelImport()
    {
        QFETCH(bool, quarterSlot);
        QFETCH(QString, kind);
        QFETCH(bool, becomesProxy);
        QFETCH(QString, message);
        const QSize full(testenv::kiTrackingClipWidth, testenv::kiTrackingClipHeight);
        // The size that fits the slot under test, used for the proxy set beforehand.
        const QSize own = quarterSlot ? full / 4 : full / 2;
        // Reads the project's slot for the level under test, so the checks below are the same for
        // both slots.
        const auto proxyOf = [quarterSlot](CW_Instance project) {
            return quarterSlot ? getProxyQuarterResClipID(project) : getProxyHalfResClipID(project);
        };
        // A proxy of the slot's level is set already; an import that does not make a new one
        // keeps it.
        const QString kept = qstrWriteFlatClip(
            m_pDir->filePath(QStringLiteral("kept")), QStringLiteral("kept"), 1001, kiFrames, own, kProxyColour);
        {
            testenv::DialogDriver driver;
            driver.handler = fnImport(kept, 1);
            QVERIFY(bImportClip(nullptr, 0, 1) > 1);
        }
        const CW_CLIP_ID keptProxy = proxyOf(m_w.pProject);
        // Without a proxy in place first, "unchanged" could not be told from "never set".
        QVERIFY(keptProxy > 1);

        QString path;
        int parent = 1;
        const QString folder = m_pDir->filePath(QStringLiteral("new"));
        const QString name = QStringLiteral("new");
        if (kind == QLatin1String("half"))
            path = qstrWriteFlatClip(folder, name, 1001, kiFrames, full / 2, qRgb(10, 10, 200));
        else if (kind == QLatin1String("quarter"))
            path = qstrWriteFlatClip(folder, name, 1001, kiFrames, full / 4, qRgb(10, 10, 200));
        else if (kind == QLatin1String("full"))
            path = qstrWriteFlatClip(folder, name, 1001, kiFrames, full, qRgb(10, 10, 200));
        else if (kind == QLatin1String("unrelated half")) {
            path = qstrWriteFlatClip(folder, name, 1001, kiFrames, full / 2, qRgb(10, 10, 200));
            // Imported with "None" as parent, so it counts as another shot.
            parent = 0;
        }
        // As just saved.
        vSetProjectHasChanged(m_w.pProject, false);
        testenv::DialogDriver driver;
        driver.handler = fnImport(path, parent);
        frmProxyControls* panel = pProxies();
        CWKClipComboBox* combo = quarterSlot ? panel->iccboxProxyQuarterResClip : panel->iccboxProxyHalfResClip;
        QVERIFY(panel && combo->isEnabled());
        // Counted after the kept proxy is in, so the difference below is due to the panel's import
        // alone.
        const size_t before = pglGetClipList(m_w.pProject).size();
        // Entry 0 is "Import", which opens the import dialog that the driver then answers.
        testenv::vChooseComboEntry(combo, 0);
        // Waits until the import dialog and any message box have closed, so that the project is
        // read in its final state.
        QTRY_COMPARE(QApplication::activeModalWidget(), static_cast<QWidget*>(nullptr));
        const CW_CLIP_ID proxy = proxyOf(m_w.pProject);
        if (becomesProxy) {
            // The newest clip of the project must be the one in the slot. The kept proxy loses its
            // slot but stays in the clip list.
            QCOMPARE(proxy, eGetLastClipID(m_w.pProject));
            QVERIFY(proxy != keptProxy);
        } else {
            QCOMPARE(proxy, keptProxy);
        }
        QCOMPARE(driver.qslMessages(), message.isEmpty() ? QStringList() : QStringList {message});
        // Only a new proxy stays in the project; a refused clip goes again and leaves the
        // saved project as it was.
        QCOMPARE(pglGetClipList(m_w.pProject).size(), before + (becomesProxy ? 1 : 0));
        // The flag was cleared just before the import, so a cancelled or refused import must leave
        // it false and only a new proxy may set it.
        QCOMPARE(bProjectHasChanged(m_w.pProject), becomesProxy);
        // The panel shows the proxy in force.
        QCOMPARE(combo->eGetCurrentClipID(), int(proxy));
    }
};

PLINTRA_TEST_MAIN(TstClipImport)
#include "tst_clipimport.moc"
