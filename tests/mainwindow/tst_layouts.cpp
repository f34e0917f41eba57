/*
 * Drives a real main window through its layout features and checks each outcome in the live
 * widgets, in the user settings, or in both. The tests seed settings keys, build a configured
 * window, act through its actions, key presses or slots, and then read widgets and keys back;
 * several build a second window to play the next program run. The settings and the current project
 * instance are shared between tests, so both are put back around each one. Layout indexes count
 * from zero in the code and in the Layout key, while captions and the stored name array count from
 * one.
 */
#include "TestEnvironment.h"

#include "app/ProgramState.h"
#include "app/ProjectManagerInstance.h"
#include "app/Settings.h"
#include "mainwindow/frmMain.h"
#include "mainwindow/frmProjectNotes.h"
#include "mainwindow/frmRenameLayout.h"
#include "standin/testing/testing.h"
#include "tolvane.h"
#include "velmor.h"

#include <QDockWidget>
#include <QMenu>
#include <QMoveEvent>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QToolBar>
#include <functional>
#include <memory>

namespace {

// The window comes back configured but not shown. Until a test shows it, isVisible() is false for
// every dock, so such tests ask isHidden(), which tells only whether the dock itself was hidden.
// The caller owns the window, and destroying it ends that program run.
std::unique_ptr<frmMain> pMakeLayoutWindow()
{
    auto window = std::make_unique<frmMain>();
    window->sltConfigureGUI();
    return window;
}

// The name is the dock's object name and must match exactly: findChild gives null for an unknown
// one, and the callers use the result directly.
QDockWidget* pLayoutDock(frmMain& window, const char* name)
{
    return window.findChild<QDockWidget*>(QLatin1String(name));
}

// A key that was never stored gives an invalid QVariant. Use isValid() to tell that from a stored
// false or 0, because toInt() and toBool() turn both into the same value.
QVariant varLayoutKey(const char* key)
{
    return pGetUserSettings()->value(QLatin1String(key));
}

void vSetLayoutKey(const char* key, const QVariant& value)
{
    pGetUserSettings()->setValue(QLatin1String(key), value);
}

// Runs a modal dialog's work from a timer once the dialog is up.
void vAnswerRenameDialog(const std::function<void(frmRenameLayout*)>& answer)
{
    // Must be called before the dialog is opened, since opening it blocks the test and only the
    // dialog's own event loop lets this timer fire. The answer is captured by value, so it
    // outlives the caller's temporary.
    auto* timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, answer] {
        // The cast gives null both when no modal widget is up and when it is another kind of
        // dialog, so either way the timer tries again 20 ms later.
        if (auto* dialog = qobject_cast<frmRenameLayout*>(QApplication::activeModalWidget())) {
            // Stopped before answering, because the answer may run events and a further tick would
            // answer twice. Deletion is deferred because this lambda is running from the timer's
            // own signal and still needs its captures.
            timer->stop();
            timer->deleteLater();
            answer(dialog);
        }
    });
    timer->start();
}

} // namespace

// Qt Test calls the private slots as tests, and a slot with the suffix _data fills the rows for
// the slot it is named after.
class TstLayouts : public QObject {
    Q_OBJECT

private slots:
    // Runs before every data row too, so a key written for one row is gone in the next.
    void init() { testenv::vResetSettings(); }

    // Also runs after a failed check has made a test return early, so the next test still starts
    // without a project.
    void cleanup() { ProjectManagerInstance::instance()->setInstance(nullptr); }

    void layoutActionsDefaultNamesAndShortcuts()
    {
        auto window = pMakeLayoutWindow();
        // Goes through all layouts, not just those offered by default: captions and shortcuts
        // exist whether or not the action is in a menu. Index 0 gives "Layout 1" and Ctrl+1.
        for (int i = 0; i < frmMain::kiLayoutCount; ++i) {
            QCOMPARE(window->pGetLayoutAction(i)->text(), QStringLiteral("Layout %1").arg(i + 1));
            QCOMPARE(window->pGetResetLayoutAction(i)->text(), QStringLiteral("Layout %1").arg(i + 1));
            QCOMPARE(window->pGetLayoutAction(i)->shortcut(), QKeySequence(QStringLiteral("Ctrl+%1").arg(i + 1)));
        }
        QVERIFY(!window->pGetNextLayoutAction()->isVisible());
        QVERIFY(!window->pGetPreviousLayoutAction()->isVisible());
        QCOMPARE(window->pGetNextLayoutAction()->shortcut(), QKeySequence(QStringLiteral("Alt+X")));
        QCOMPARE(window->pGetPreviousLayoutAction()->shortcut(), QKeySequence(QStringLiteral("`")));
    }

    // Stored names replace the captions; a blank one would show an empty entry.
    void storedLayoutNames()
    {
        QSettings* settings = pGetUserSettings();
        settings->beginWriteArray(QStringLiteral("LayoutNames"));
        // QSettings writes array entries counting from one, so index 1 lands in LayoutNames/2/Name
        // and names the layout otherwise called "Layout 2". Index 0 is never written here.
        settings->setArrayIndex(1);
        settings->setValue(QStringLiteral("Name"), QStringLiteral("Paint"));
        settings->setArrayIndex(2);
        // Two spaces are not an empty string, so the name has to be judged after trimming for the
        // caption to fall back to "Layout 3".
        settings->setValue(QStringLiteral("Name"), QStringLiteral("  "));
        settings->endArray();
        auto window = pMakeLayoutWindow();
        QCOMPARE(window->pGetLayoutAction(1)->text(), QStringLiteral("Paint"));
        QCOMPARE(window->pGetResetLayoutAction(1)->text(), QStringLiteral("Paint"));
        QCOMPARE(window->pGetLayoutAction(2)->text(), QStringLiteral("Layout 3"));
    }

    void numberOfLayoutsIsClampedInTheMenus_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("offered");
        // An invalid variant means that the key is not written at all.
        QTest::newRow("default") << QVariant() << 3;
        QTest::newRow("five") << QVariant(5) << 5;
        // A number the preferences' field could not hold gives the default.
        QTest::newRow("zero") << QVariant(0) << 3;
        QTest::newRow("negative") << QVariant(-4) << 3;
        // Despite the test's name, the number is not pulled to the nearest limit: 25 gives the
        // default 3, not 10, and -4 gives 3, not 1.
        QTest::newRow("too many") << QVariant(25) << 3;
        QTest::newRow("ten") << QVariant(10) << 10;
    }

    void numberOfLayoutsIsClampedInTheMenus()
    {
        QFETCH(QVariant, stored);
        QFETCH(int, offered);
        if (stored.isValid())
            vSetLayoutKey("NumberOfLayouts", stored);
        auto window = pMakeLayoutWindow();
        // The count and the loop over the first entries belong together. The count alone would
        // accept the wrong layouts, and the loop alone would accept extra ones; both together mean
        // exactly the first ones are offered.
        int inView = 0;
        int inReset = 0;
        for (int i = 0; i < frmMain::kiLayoutCount; ++i) {
            inView += window->MenuView->actions().contains(window->pGetLayoutAction(i)) ? 1 : 0;
            inReset += window->pGetResetLayoutMenu()->actions().contains(window->pGetResetLayoutAction(i)) ? 1 : 0;
        }
        QCOMPARE(inView, offered);
        QCOMPARE(inReset, offered);
        for (int i = 0; i < offered; ++i)
            QVERIFY(window->MenuView->actions().contains(window->pGetLayoutAction(i)));

        // The preferences may change the number while the window runs.
        vSetLayoutKey("NumberOfLayouts", 2);
        // Rebuilds the menus from the key just written. With 2 stored, index 1 stays and index 2
        // goes, and the reset submenu itself has to survive the rebuild.
        window->vUpdateLayoutMenus();
        QVERIFY(window->MenuView->actions().contains(window->pGetLayoutAction(1)));
        QVERIFY(!window->MenuView->actions().contains(window->pGetLayoutAction(2)));
        QVERIFY(window->MenuView->actions().contains(window->pGetResetLayoutMenu()->menuAction()));
    }

    void stepAroundTheRing_data()
    {
        QTest::addColumn<QVariant>("count");
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("delta");
        QTest::addColumn<int>("selected");
        // With three layouts, 0 - 1 wraps to 2, and in the next row 2 + 1 wraps to 0.
        QTest::newRow("previous from the first") << QVariant(3) << 0 << -1 << 2;
        QTest::newRow("next from the last") << QVariant(3) << 2 << 1 << 0;
        QTest::newRow("next") << QVariant(3) << 0 << 1 << 1;
        QTest::newRow("same") << QVariant(3) << 1 << 0 << 1;
        // 40 is replaced by the default 3, so one step back from 0 ends at 2. Limiting it to ten
        // would end at 9.
        QTest::newRow("count above ten gives the default") << QVariant(40) << 0 << -1 << 2;
        QTest::newRow("count zero gives the default") << QVariant(0) << 0 << 1 << 1;
        // The stored index is wrapped, not clamped: 7 + 1 = 8, and 8 modulo 3 is 2, whereas
        // clamping 7 to 2 first would lead to 0. In the next row 42 - 1 = 41 also leaves 2.
        QTest::newRow("current outside the count") << QVariant(3) << 7 << 1 << 2;
        QTest::newRow("current beyond the ten") << QVariant(3) << 42 << -1 << 2;
    }

    void stepAroundTheRing()
    {
        QFETCH(QVariant, count);
        QFETCH(int, current);
        QFETCH(int, delta);
        QFETCH(int, selected);
        auto window = pMakeLayoutWindow();
        // Written after the window was built, so the step has to read the count and the current
        // layout from the settings when it is triggered.
        vSetLayoutKey("NumberOfLayouts", count);
        vSetLayoutKey("Layout", current);
        if (delta > 0)
            window->pGetNextLayoutAction()->trigger();
        else if (delta < 0)
            window->pGetPreviousLayoutAction()->trigger();
        else
            window->vStepLayout(0);
        QCOMPARE(varLayoutKey("Layout").toInt(), selected);
    }

    // What the user arranged in a layout comes back with that layout, also after a restart.
    void layoutKeepsItsArrangementAcrossARestart()
    {
        {
            // The inner block is the first run. The window is destroyed at its end, so the
            // restarted one can know the arrangement only from the settings.
            auto window = pMakeLayoutWindow();
            window->show();
            QVERIFY(QTest::qWaitForWindowExposed(window.get()));
            // Other suites may hold the X focus: the shortcut only needs the window active for Qt.
            window->activateWindow();
            QApplication::setActiveWindow(window.get());
            QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeWindow(), static_cast<QWidget*>(window.get()), 5000);
            QTest::keyClick(window.get(), Qt::Key_2, Qt::ControlModifier);
            QCOMPARE(varLayoutKey("Layout").toInt(), 1);
            // cacheKey() tells whether two icons share the same data without comparing pixels. The
            // entry of the current layout must carry another icon than the rest.
            QVERIFY(window->pGetLayoutAction(1)->icon().cacheKey() != window->pGetLayoutAction(0)->icon().cacheKey());

            // These two changes belong to the second layout only. Switching to the first must keep
            // them and bring up the untouched arrangement, with the histogram shown and the
            // keyframe dock on the left; switching back must hide the histogram again.
            pLayoutDock(*window, "dwdgtHistogramControls")->hide();
            window->addDockWidget(Qt::RightDockWidgetArea, pLayoutDock(*window, "dwdgtKeyframeControls"));
            QTest::keyClick(window.get(), Qt::Key_1, Qt::ControlModifier);
            QCOMPARE(varLayoutKey("Layout").toInt(), 0);
            QVERIFY(!pLayoutDock(*window, "dwdgtHistogramControls")->isHidden());
            QCOMPARE(window->dockWidgetArea(pLayoutDock(*window, "dwdgtKeyframeControls")), Qt::LeftDockWidgetArea);
            QTest::keyClick(window.get(), Qt::Key_2, Qt::ControlModifier);
            QCOMPARE(varLayoutKey("Layout").toInt(), 1);
            QVERIFY(pLayoutDock(*window, "dwdgtHistogramControls")->isHidden());
        }
        auto restarted = pMakeLayoutWindow();
        QCOMPARE(varLayoutKey("Layout").toInt(), 1);
        QVERIFY(pLayoutDock(*restarted, "dwdgtHistogramControls")->isHidden());
        QCOMPARE(restarted->dockWidgetArea(pLayoutDock(*restarted, "dwdgtKeyframeControls")), Qt::RightDockWidgetArea);
        // The first layout must also have come through the restart unaffected by what was changed
        // in the second.
        restarted->vSelectLayout(0);
        QVERIFY(!pLayoutDock(*restarted, "dwdgtHistogramControls")->isHidden());
        QCOMPARE(restarted->dockWidgetArea(pLayoutDock(*restarted, "dwdgtKeyframeControls")), Qt::LeftDockWidgetArea);
    }

    void resetToAnotherLayoutKeepsTheCurrentOne()
    {
        vSetLayoutKey("NumberOfLayouts", 5);
        auto window = pMakeLayoutWindow();
        // The window was built on the first layout, but the reset takes the current layout from
        // this key. The check below makes sure the proxy dock is shown beforehand, so that its
        // hiding is the work of the reset.
        vSetLayoutKey("Layout", 1);
        QVERIFY(!pLayoutDock(*window, "dwdgtProxyControls")->isHidden());
        window->pGetResetLayoutAction(4)->trigger();
        QCOMPARE(varLayoutKey("Layout").toInt(), 1);
        // Built-in layout 4 leaves the proxy clips out.
        QVERIFY(pLayoutDock(*window, "dwdgtProxyControls")->isHidden());
        // Resetting borrows the built-in arrangement of index 4 for the current layout, so nothing
        // may be stored under that index.
        QVERIFY(!varLayoutKey("DockState4").isValid());
    }

    void unreadableDockStateFallsBackToTheBuiltInOne()
    {
        // QMainWindow refuses data it cannot recognise and restores nothing from it. The window
        // must then apply the built-in arrangement, recognised here by the visible histogram and
        // the parameters dock at the bottom.
        vSetLayoutKey("DockState", QByteArray("not a dock state"));
        auto window = pMakeLayoutWindow();
        QDockWidget* histogram = pLayoutDock(*window, "dwdgtHistogramControls");
        QVERIFY(!histogram->isHidden());
        QCOMPARE(window->dockWidgetArea(pLayoutDock(*window, "dwdgtParameters")), Qt::BottomDockWidgetArea);
    }

    void builtInLayoutOverARestoredOneWhileHidden()
    {
        // A stored arrangement restored into a hidden window, then the built-in one over it
        // before the window is first shown, as a state change does.
        {
            auto first = pMakeLayoutWindow();
            first->addDockWidget(Qt::RightDockWidgetArea, pLayoutDock(*first, "dwdgtKeyframeControls"));
            // True stores the current arrangement, false further down restores it.
            first->sltStoreRestoreSettings(true);
        }
        QVERIFY(varLayoutKey("DockState").isValid());
        auto window = pMakeLayoutWindow();
        // Confirms that the stored arrangement really was applied; without this the final check
        // for the left area could pass with nothing to undo.
        QCOMPARE(window->dockWidgetArea(pLayoutDock(*window, "dwdgtKeyframeControls")), Qt::RightDockWidgetArea);
        // With the key gone, the next restore has only the built-in arrangement to turn to.
        pGetUserSettings()->remove(QStringLiteral("DockState"));
        window->sltStoreRestoreSettings(false);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QCOMPARE(window->dockWidgetArea(pLayoutDock(*window, "dwdgtKeyframeControls")), Qt::LeftDockWidgetArea);
        QVERIFY(pLayoutDock(*window, "dwdgtKeyframeControls")->isVisible());
    }

    void defaultLayoutSelectsTheFirst()
    {
        auto window = pMakeLayoutWindow();
        window->vSelectLayout(2);
        // Hidden while the third layout is current, so the dock must be back once the first one is
        // applied.
        pLayoutDock(*window, "dwdgtParameters")->hide();
        window->pGetDefaultLayoutAction()->trigger();
        QCOMPARE(varLayoutKey("Layout").toInt(), 0);
        QVERIFY(!pLayoutDock(*window, "dwdgtParameters")->isHidden());
    }

    void lockLayout()
    {
        {
            auto window = pMakeLayoutWindow();
            QVERIFY(!window->pGetLockLayoutAction()->isChecked());
            window->pGetLockLayoutAction()->trigger();
            QCOMPARE(varLayoutKey("LockLayouts").toBool(), true);
            const QList<QDockWidget*> docks = window->findChildren<QDockWidget*>();
            // Guards the loop below, which would pass without checking anything if no docks were
            // found.
            QVERIFY(docks.size() >= 9);
            // Only the three locking flags are masked out and compared with none, so other dock
            // features do not affect the result.
            for (QDockWidget* dock : docks)
                QCOMPARE(dock->features() & (QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable |
                                             QDockWidget::DockWidgetFloatable),
                         QDockWidget::DockWidgetFeatures());
            for (QToolBar* bar : window->findChildren<QToolBar*>())
                QVERIFY(!bar->isMovable());
        }
        auto restarted = pMakeLayoutWindow();
        QVERIFY(restarted->pGetLockLayoutAction()->isChecked());
        QVERIFY(!(pLayoutDock(*restarted, "dwdgtLayerControls")->features() & QDockWidget::DockWidgetFloatable));
        // The restarted window opened locked from the stored key, so the same trigger now unlocks
        // it. testFlags() demands all three features at once, where a plain mask test would be
        // content with one.
        restarted->pGetLockLayoutAction()->trigger();
        for (QDockWidget* dock : restarted->findChildren<QDockWidget*>())
            QVERIFY(dock->features().testFlags(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable |
                                               QDockWidget::DockWidgetFloatable));
        for (QToolBar* bar : restarted->findChildren<QToolBar*>())
            QVERIFY(bar->isMovable());
        QCOMPARE(varLayoutKey("LockLayouts").toBool(), false);
    }

    void renameCurrentLayout()
    {
        auto window = pMakeLayoutWindow();
        window->vSelectLayout(2);
        // Armed before the action is triggered, because trigger() does not return until the dialog
        // has been closed.
        vAnswerRenameDialog([](frmRenameLayout* dialog) {
            QCOMPARE(dialog->windowTitle(), QStringLiteral("Rename Layout"));
            QCOMPARE(dialog->edtLayoutName->text(), QStringLiteral("Layout 3"));
            dialog->edtLayoutName->setText(QStringLiteral("Grading"));
            dialog->buttonBox->button(QDialogButtonBox::Ok)->click();
        });
        window->pGetRenameLayoutAction()->trigger();
        QCOMPARE(window->pGetLayoutAction(2)->text(), QStringLiteral("Grading"));
        // Asked through the static function as well as the action's caption, and the neighbouring
        // layout is read to show that only index 2 was renamed.
        QCOMPARE(frmMain::qstrGetLayoutName(2), QStringLiteral("Grading"));
        QCOMPARE(frmMain::qstrGetLayoutName(1), QStringLiteral("Layout 2"));
    }

    void blankLayoutNameIsRefused()
    {
        frmRenameLayout dialog(0);
        QPushButton* ok = dialog.buttonBox->button(QDialogButtonBox::Ok);
        QVERIFY(ok->isEnabled());
        dialog.edtLayoutName->setText(QStringLiteral("   "));
        QVERIFY(!ok->isEnabled());
        // Calls accept() directly, past the disabled button, so the dialog itself has to refuse
        // the blank name: the result stays Rejected and no name is written.
        dialog.accept();
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        // Layout 0 is stored as entry 1, because QSettings arrays count from one.
        QVERIFY(!pGetUserSettings()->contains(QStringLiteral("LayoutNames/1/Name")));
        QCOMPARE(frmMain::qstrGetLayoutName(0), QStringLiteral("Layout 1"));
        // Surrounding spaces are dropped, so " Review " reads back as "Review".
        dialog.edtLayoutName->setText(QStringLiteral(" Review "));
        QVERIFY(ok->isEnabled());
        dialog.accept();
        QCOMPARE(frmMain::qstrGetLayoutName(0), QStringLiteral("Review"));
    }

    void windowGeometryFromTheSettings_data()
    {
        QTest::addColumn<QVariant>("maximized");
        QTest::addColumn<QVariant>("fullScreen");
        QTest::addColumn<int>("state");
        QTest::newRow("fresh installation") << QVariant() << QVariant() << int(Qt::WindowMaximized);
        QTest::newRow("normal") << QVariant(false) << QVariant(false) << int(Qt::WindowNoState);
        // The state is compared as a whole, so full screen must come alone, without the maximised
        // flag beside it.
        QTest::newRow("full screen wins") << QVariant(true) << QVariant(true) << int(Qt::WindowFullScreen);
    }

    void windowGeometryFromTheSettings()
    {
        QFETCH(QVariant, maximized);
        QFETCH(QVariant, fullScreen);
        QFETCH(int, state);
        if (maximized.isValid())
            vSetLayoutKey("Maximized", maximized);
        if (fullScreen.isValid())
            vSetLayoutKey("FullScreen", fullScreen);
        // Built without sltConfigureGUI(), so that the state comes from vRestoreWindowGeometry()
        // alone.
        frmMain window;
        window.vRestoreWindowGeometry();
        QCOMPARE(int(window.windowState()), state);
        // Leaving the maximised or full-screen state brings out the normal geometry underneath. No
        // size or position is stored here, so these are the defaults.
        window.setWindowState(Qt::WindowNoState);
        QCOMPARE(window.size(), QSize(1024, 768));
        QCOMPARE(window.pos(), QPoint(30, 30));
    }

    // The state the user leaves the window in is stored as it changes, and the next window
    // opens in it; the stored keys say the opposite beforehand.
    void windowStateIsKeptForTheNextRun_data()
    {
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("left");
        QTest::newRow("maximised") << int(Qt::WindowNoState) << int(Qt::WindowMaximized);
        QTest::newRow("full screen") << int(Qt::WindowMaximized) << int(Qt::WindowFullScreen);
        QTest::newRow("back to normal") << int(Qt::WindowFullScreen) << int(Qt::WindowNoState);
    }

    void windowStateIsKeptForTheNextRun()
    {
        QFETCH(int, before);
        QFETCH(int, left);
        // Masks the window state down to the two stored flags, since a shown window may also carry
        // others, such as the active flag.
        const Qt::WindowStates kept = Qt::WindowMaximized | Qt::WindowFullScreen;
        vSetLayoutKey("Maximized", bool(before & Qt::WindowMaximized));
        vSetLayoutKey("FullScreen", bool(before & Qt::WindowFullScreen));
        // As the program makes it: deleted once closed.
        QPointer<frmMain> window = new frmMain;
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->sltConfigureGUI();
        QCOMPARE(int(window->windowState() & kept), before);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.data()));

        // No events between the change and the restart: without a window manager the X server
        // would not keep the state, and its answer must not overwrite what was stored.
        window->setWindowState(Qt::WindowStates(left));
        // Closing only schedules the deletion, and no events run here to carry it out. The
        // explicit delete below therefore removes the window before the next one is made, and does
        // nothing if it is already gone.
        QVERIFY(window->close());
        QCOMPARE(varLayoutKey("Maximized").toBool(), bool(left & Qt::WindowMaximized));
        QCOMPARE(varLayoutKey("FullScreen").toBool(), bool(left & Qt::WindowFullScreen));
        delete window.data();

        auto next = pMakeLayoutWindow();
        QCOMPARE(int(next->windowState() & kept), left);
    }

    void positionIsRecordedOnlyInTheNormalState()
    {
        // Without this key the window would open maximised, and its position would not be
        // recorded.
        vSetLayoutKey("Maximized", false);
        auto window = pMakeLayoutWindow();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        window->move(120, 90);
        // Move and resize events may arrive later from the window system, so the key is polled for
        // up to five seconds.
        QTRY_COMPARE_WITH_TIMEOUT(varLayoutKey("WindowPosition").toPoint(), QPoint(120, 90), 5000);
        // The target must not be below the window's minimum, or the window would take another size
        // and the comparison would never match. With a minimum hint of 900 x 750, for example,
        // this gives 1200 x 750 and then 1210 x 760.
        const QSize size = window->minimumSizeHint().expandedTo(QSize(1200, 700)) + QSize(10, 10);
        window->resize(size);
        QTRY_COMPARE_WITH_TIMEOUT(varLayoutKey("WindowSize").toSize(), size, 5000);

        // Without a window manager the maximised state does not stay; the handler is fed directly.
        window->hide();
        // A hidden widget gets no move event at once, so the stored position stays at (120, 90)
        // until the event is sent by hand.
        window->move(300, 200);
        window->setWindowState(Qt::WindowMaximized);
        QMoveEvent moved(QPoint(300, 200), QPoint(120, 90));
        QCoreApplication::sendEvent(window.get(), &moved);
        QCOMPARE(varLayoutKey("WindowPosition").toPoint(), QPoint(120, 90));
        window->setWindowState(Qt::WindowNoState);
        // The window state is normal again here, yet the FullScreen key alone must keep the
        // position from being recorded. Only when the key is false as well does (300, 200) get
        // stored.
        vSetLayoutKey("FullScreen", true);
        QCoreApplication::sendEvent(window.get(), &moved);
        QCOMPARE(varLayoutKey("WindowPosition").toPoint(), QPoint(120, 90));
        vSetLayoutKey("FullScreen", false);
        QCoreApplication::sendEvent(window.get(), &moved);
        QCOMPARE(varLayoutKey("WindowPosition").toPoint(), QPoint(300, 200));
    }

    void allControlsHiddenAndVisibleNeedAProject()
    {
        auto window = pMakeLayoutWindow();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QDockWidget* layers = pLayoutDock(*window, "dwdgtLayerControls");
        QToolBar* tools = window->findChild<QToolBar*>(QStringLiteral("tbarTools"));
        // No project is set yet, so this trigger must change nothing.
        window->pGetResetAllHiddenAction()->trigger();
        QVERIFY(layers->isVisible());

        CW_Instance project = standin::testing::pCreateProject();
        ProjectManagerInstance::instance()->setInstance(project);
        window->pGetResetAllHiddenAction()->trigger();
        QVERIFY(!layers->isVisible());
        QVERIFY(!tools->isVisible());
        // The dock's menu entry has to follow, or it would still show the hidden dock as checked.
        QVERIFY(!layers->toggleViewAction()->isChecked());
        QVERIFY(!window->pGetStatusBar()->isVisible());
        window->pGetResetAllVisibleAction()->trigger();
        QVERIFY(layers->isVisible());
        QVERIFY(tools->isVisible());
        QVERIFY(g_pProjectNotes->isVisible());
        QVERIFY(window->pGetStatusBar()->isVisible());
        vCloseProject(project);
    }

    void projectNotesFollowTheProject()
    {
        auto window = pMakeLayoutWindow();
        // The notes window is reached through a global pointer, read only after the main window
        // has been made.
        frmProjectNotes* notes = g_pProjectNotes;
        QVERIFY(notes);
        CW_Instance first = standin::testing::pCreateProject();
        CW_Instance second = standin::testing::pCreateProject();
        pGetProjectManager(second)->getProjectProperties().setProjectNotes(QStringLiteral("<p>grade the sky</p>"));
        ProjectManagerInstance::instance()->setInstance(first);

        notes->show();
        notes->pGetTextEdit()->setPlainText(QStringLiteral("wire removal on shot 12"));
        QVERIFY(notes->bIsTextChanged());
        // Refreshing for the same project first writes the edited text into that project, then
        // clears the changed flag.
        notes->sltUpdateGUI(first);
        QVERIFY(!notes->bIsTextChanged());
        // Looks for the text inside the notes, since these can carry markup, as the seeded
        // paragraph does.
        QVERIFY(pGetProjectManager(first)->getProjectProperties().getProjectNotes().contains(
            QStringLiteral("wire removal on shot 12")));

        notes->hide();
        // The edit was already saved to the first project, so the switch only has to load the
        // second project's notes. toPlainText() leaves out the paragraph tags.
        ProjectManagerInstance::instance()->setInstance(second);
        notes->sltUpdateGUI(second);
        notes->show();
        QCOMPARE(notes->pGetTextEdit()->toPlainText(), QStringLiteral("grade the sky"));

        // Refreshes with the same notes leave the editor alone; notes changed in the project,
        // also back to what the editor last held, are shown.
        notes->hide();
        // Setting the same text again would reset the cursor and the undo history, so two
        // refreshes in a row must cause no textChanged signal.
        QSignalSpy edits(notes->pGetTextEdit(), &QTextEdit::textChanged);
        notes->sltUpdateGUI(second);
        notes->sltUpdateGUI(second);
        QCOMPARE(edits.size(), 0);
        const QString before = pGetProjectManager(second)->getProjectProperties().getProjectNotes();
        notes->show();
        notes->pGetTextEdit()->setPlainText(QStringLiteral("track the sign"));
        // Saves "track the sign" into the project, so that putting the old notes back below is a
        // real change there.
        notes->sltUpdateGUI(second);
        notes->hide();
        // These notes equal what the editor was last loaded with. Comparing only against that text
        // would find no difference and leave "track the sign" on display.
        pGetProjectManager(second)->getProjectProperties().setProjectNotes(before);
        notes->sltUpdateGUI(second);
        QCOMPARE(notes->pGetTextEdit()->toPlainText(), QStringLiteral("grade the sky"));

        // Without a project the editor is emptied, and this must not count as an edit, or the
        // empty text could later be saved as notes.
        notes->sltUpdateGUI(nullptr);
        QVERIFY(notes->pGetTextEdit()->toPlainText().isEmpty());
        QVERIFY(!notes->bIsTextChanged());
        vCloseProject(first);
        vCloseProject(second);
    }
};

// The moc include after this has to stay, because a class with Q_OBJECT is defined in this source
// file and not in a header.
PLINTRA_TEST_MAIN(TstLayouts)
#include "tst_layouts.moc"
