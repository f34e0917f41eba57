#include "TestEnvironment.h"
#include "../viewer/ViewerTestFixture.h"

#include "app/ProgramState.h"
#include "app/Settings.h"
#include "curves/KeyframeManager.h"
#include "mainwindow/frmMain.h"
#include "platform/DefaultFolders.h"
#include "preferences/frmPreferences.h"
#include "preferences/frmSystemPage.h"
#include "viewer/frmMainGLWidget.h"
#include "widgets/CWKIntValidator.h"

#include <QAction>
#include <QColorDialog>
#include <QSettings>
#include <QTabWidget>
#include <QTemporaryDir>
#include <cmath>

namespace {

// Compares channel by channel and ignores alpha. The limit is inclusive: with the default of 30,
// blue 225 still matches blue 255, while 224 does not, however close the other channels are.
bool bSpNear(const QColor& a, const QColor& b, int tolerance = 30)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

// Answers the colour chooser once it is up with the given colour.
void vAnswerColourDialog(const QColor& colour)
{
    // Call this before the click that opens the chooser: the click returns only once the dialog
    // has closed, so the answer has to come from a timer running inside the dialog's own event
    // loop. The timer lives on the heap because this function returns long before it fires.
    auto* timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, colour] {
        if (auto* dialog = qobject_cast<QColorDialog*>(QApplication::activeModalWidget())) {
            // Stopped before the dialog is accepted, so no further tick can answer again. Deletion
            // is deferred because this lambda runs inside the timer's own signal.
            timer->stop();
            timer->deleteLater();
            dialog->setCurrentColor(colour);
            dialog->accept();
        }
    });
    timer->start();
}

// The last input of the given call the engine received, or an empty one.
standin::LoggedInput stctLastInput(CW_Instance project, const std::string& call)
{
    // A local copy of the log, searched from the back so that the newest matching entry wins when
    // a test has sent the same call several times.
    const std::vector<standin::LoggedInput> log = standin::testing::stctGetViewerState(project).vecInputLog;
    for (auto it = log.rbegin(); it != log.rend(); ++it)
        if (it->strCall == call)
            return *it;
    return {};
}

} // namespace

// Qt Test runs the private slots as tests, in declaration order. A slot whose name ends in _data
// fills the table for the slot of the same name, which then runs once per row, with init() before
// each row.
class TstSystemPage : public QObject {
    Q_OBJECT

private:
    // Created in initTestCase() and deleted in cleanupTestCase().
    frmMain* m_pWindow = nullptr;
    // Found among the window's children, so it is destroyed with the window and must not be
    // deleted separately.
    frmSystemPage* m_pPage = nullptr;

    // Brings the page to the front, which tests do before sltSetWidgetsState() because that slot
    // has no effect while another tab is current. A failed QCOMPARE here records the failure but
    // returns only from this helper, not from the calling test.
    void vShowSystemTab()
    {
        // Asked for anew on each call, because the window's tab widget can be replaced, as
        // selectedLayerColourChangesTheOverlay() does for a while.
        QTabWidget* tabs = m_pWindow->pGetModuleTabWidget();
        tabs->setCurrentWidget(m_pPage);
        QCOMPARE(tabs->tabText(tabs->currentIndex()), QStringLiteral("System"));
    }

private slots:
    void initTestCase()
    {
        m_pWindow = new frmMain();
        m_pWindow->sltConfigureGUI();
        m_pPage = m_pWindow->findChild<frmSystemPage*>();
        // A failure in initTestCase() makes Qt Test skip the test functions, so they can use the
        // page and the preferences without checking the pointers again.
        QVERIFY(m_pPage);
        QVERIFY(m_pWindow->pGetPreferences());
    }

    void cleanupTestCase()
    {
        // The current project is cleared first, so the window is torn down with none set.
        ProjectManagerInstance::instance()->setInstance(nullptr);
        delete m_pWindow;
    }

    void init()
    {
        testenv::vResetSettings();
        standin::testing::vReset();
        ProjectManagerInstance::instance()->setInstance(nullptr);
        // Tests that expect bAutoKey in the logged input rely on this; the pan test switches it
        // off for itself.
        KeyframeManager::instance()->vSetAutokey(true);
    }

    void pageIsModuleZeroAndRegistered()
    {
        QCOMPARE(int(m_pPage->eGetModule()), 0);
        QCOMPARE(m_pPage->eGetReadbackClipID(), CW_CLIP_ID(0));
        QVERIFY(m_pWindow->pGetPreferences()->cboxModules->findText(QStringLiteral("System")) >= 0);
        QVERIFY(m_pPage->mapGetKeyMappings().isEmpty());
    }

    void emptySettingsShowWhatPreferencesShow()
    {
        vShowSystemTab();
        // Built here, after init() has reset the settings, rather than taken from the window,
        // whose dialog has existed since initTestCase().
        frmPreferences preferences;
        m_pPage->sltSetWidgetsState(1);
        QCOMPARE(m_pPage->edtSystemFileCacheFolder->text(), preferences.edtFileCacheDirectory->text());
        QCOMPARE(m_pPage->edtSystemFileCacheFolder->text(), qstrGetDefaultCacheFolder());
        // The same drive in the same unit; builds and other suites write gigabytes to it
        // between the two readings, so a hundredth either way is the same answer.
        bool pageNumber = false;
        bool preferencesNumber = false;
        // toLongLong() gives 0 for text that is not a number, so two fields both reading "Not
        // Available" would compare as equal. The flags rule that out.
        const qint64 pageSpace = m_pPage->edtSystemDiskSpaceAvailable->text().toLongLong(&pageNumber);
        const qint64 preferencesSpace
            = preferences.edtFileCacheDirectorySpaceAvailable->text().toLongLong(&preferencesNumber);
        QVERIFY(pageNumber && preferencesNumber);
        // The floor of 2 keeps integer division from making the margin too tight on small
        // readings: 120 gives 120 / 100 = 1, so 2 applies, while 500 allows 5.
        QVERIFY2(std::abs(pageSpace - preferencesSpace) <= std::max<qint64>(2, preferencesSpace / 100),
                 qPrintable(QStringLiteral("%1 against %2").arg(pageSpace).arg(preferencesSpace)));
        QVERIFY(m_pPage->chkbxSystemUseDisplayCache->isChecked());
        QVERIFY(!m_pPage->chkbxSystemCacheOriginalClip->isChecked());
    }

    void storedSettingsAreShown()
    {
        vShowSystemTab();
        pGetUserSettings()->setValue(QStringLiteral("FileCacheFolder"), QStringLiteral("/no/such/folder"));
        // Both switches are stored as the opposite of what empty settings show, so a page that
        // ignored the stored values would fail.
        pGetUserSettings()->setValue(QStringLiteral("CacheOriginalClip"), true);
        pGetUserSettings()->setValue(QStringLiteral("UseDisplayCache"), false);
        m_pPage->sltSetWidgetsState(0);
        QCOMPARE(m_pPage->edtSystemFileCacheFolder->text(), QStringLiteral("/no/such/folder"));
        // A folder that does not exist is still shown as stored, but its free space becomes this
        // text instead of a number.
        QCOMPARE(m_pPage->edtSystemDiskSpaceAvailable->text(), QStringLiteral("Not Available"));
        QVERIFY(m_pPage->chkbxSystemCacheOriginalClip->isChecked());
        QVERIFY(!m_pPage->chkbxSystemUseDisplayCache->isChecked());
    }

    // Each row gives a state number and the object names of the widgets that must be enabled in
    // it. Widgets left out of a row must be disabled.
    void widgetStates_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<QStringList>("enabled");
        const QStringList all = {"edtSystemDiskSpaceAvailable",   "edtSystemPercentageDiskSpaceUsed",
                                 "edtSystemFileCacheFolder",      "btnSystemSpecifyFileCacheFolder",
                                 "chkbxSystemCacheOriginalClip",  "chkbxSystemUseDisplayCache",
                                 "iedtSystemMaxDisplayCacheSize", "edtSystemDisplayCachePercentageUsed"};
        QTest::newRow("reload") << 1 << QStringList();
        QTest::newRow("editable") << 2 << all;
        // While running, the three readouts stay enabled and whatever would change a setting is
        // locked.
        QTest::newRow("run") << 3
                             << QStringList{"edtSystemDiskSpaceAvailable", "edtSystemPercentageDiskSpaceUsed",
                                            "edtSystemDisplayCachePercentageUsed"};
        // A number outside the known states ends up like a reload, with all eight widgets
        // disabled.
        QTest::newRow("unknown") << 7 << QStringList();
    }

    void widgetStates()
    {
        QFETCH(int, state);
        QFETCH(QStringList, enabled);
        vShowSystemTab();
        m_pPage->sltSetWidgetsState(state);
        // Walks the full list rather than the row's own, so widgets that should be disabled are
        // checked too. A widget added to the page needs an entry here as well as in the data
        // table.
        for (const char* name : {"edtSystemDiskSpaceAvailable", "edtSystemPercentageDiskSpaceUsed",
                                 "edtSystemFileCacheFolder", "btnSystemSpecifyFileCacheFolder",
                                 "chkbxSystemCacheOriginalClip", "chkbxSystemUseDisplayCache",
                                 "iedtSystemMaxDisplayCacheSize", "edtSystemDisplayCachePercentageUsed"}) {
            QWidget* widget = m_pPage->findChild<QWidget*>(QLatin1String(name));
            QVERIFY(widget);
            // isEnabled() is also false when a parent widget is disabled, so this tests what the
            // user can actually reach. The name is passed as the failure message.
            QVERIFY2(widget->isEnabled() == enabled.contains(QLatin1String(name)), name);
        }
        QVERIFY(m_pPage->edtSystemPercentageDiskSpaceUsed->text().isEmpty());
    }

    void displayCacheSwitchInEditableState()
    {
        vShowSystemTab();
        m_pPage->sltSetWidgetsState(2);
        m_pPage->chkbxSystemUseDisplayCache->setChecked(false);
        QVERIFY(!m_pPage->iedtSystemMaxDisplayCacheSize->isEnabled());
        QVERIFY(!m_pPage->edtSystemDisplayCachePercentageUsed->isEnabled());
        // Checking the box again has to bring both fields back by itself, with no further
        // sltSetWidgetsState() call.
        m_pPage->chkbxSystemUseDisplayCache->setChecked(true);
        QVERIFY(m_pPage->iedtSystemMaxDisplayCacheSize->isEnabled());
        QVERIFY(m_pPage->edtSystemDisplayCachePercentageUsed->isEnabled());
        QCOMPARE(m_pPage->iedtSystemMaxDisplayCacheSize->pGetValidator()->top(), 16384);
        QCOMPARE(m_pPage->iedtSystemMaxDisplayCacheSize->pGetValidator()->bottom(), 0);
    }

    void memoryFieldTakesTheSettingsRange_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("kept");
        QTest::newRow("the setting's largest") << "16384" << "16384";
        QTest::newRow("above 256") << "4096" << "4096";
        QTest::newRow("none") << "0" << "0";
        // One past the top of the range. The text is read only after Return, so the test leaves
        // open whether the last digit or the Return brings the value down to 16384.
        QTest::newRow("past the largest: the largest") << "16385" << "16384";
    }

    // The field takes every size the frame-memory setting allows, typed key by key, and no
    // more.
    void memoryFieldTakesTheSettingsRange()
    {
        QFETCH(QString, typed);
        QFETCH(QString, kept);
        vShowSystemTab();
        m_pPage->sltSetWidgetsState(2);
        QLineEdit* field = m_pPage->iedtSystemMaxDisplayCacheSize;
        QVERIFY(field->isEnabled());
        field->setFocus();
        // Selecting all and pressing Backspace empties the field first; otherwise the digits would
        // join whatever value it already held.
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        // Each digit goes through the validator separately, so 4096 passes by way of 4, 40 and
        // 409, and those steps must be accepted too.
        QTest::keyClicks(field, typed);
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(field->text(), kept);
        QVERIFY(field->hasAcceptableInput());
    }

    void stateChangeOnAnotherTabChangesNothing()
    {
        vShowSystemTab();
        m_pPage->sltSetWidgetsState(2);
        m_pWindow->pGetModuleTabWidget()->setCurrentIndex(1);
        // State 1 would disable the folder field if the System tab were current. With tab 1 in
        // front, the field keeps the enabled look state 2 gave it.
        m_pPage->sltSetWidgetsState(1);
        QVERIFY(m_pPage->edtSystemFileCacheFolder->isEnabled());
    }

    void zoomWindowsFollowTheToolPosition()
    {
        CW_Instance project = standin::testing::pCreateProject();
        bool first = true;
        bool second = true;
        bool third = false;
        // The three flags are passed by reference. Only the first should change, following whether
        // the project has a tool position; the other two must come back as they went in.
        m_pPage->sltZoomWindowsActive(project, first, second, third);
        QVERIFY(!first);
        QVERIFY(second);
        QVERIFY(!third);
        standin::testing::vEditViewerState(project, [](standin::ViewerState& state) {
            state.bHasToolPosition = true;
            state.fToolX = 3.0f;
        });
        // The other two flags are swapped for the second round, so a call that overwrote them with
        // fixed values could not pass both rounds.
        second = false;
        third = true;
        m_pPage->sltZoomWindowsActive(project, first, second, third);
        QVERIFY(first);
        QVERIFY(!second);
        QVERIFY(third);
    }

    void selectedLayerColourChangesTheOverlay()
    {
        QTemporaryDir dir;
        QVERIFY(bWriteViewerTestClip(dir.path(), 64, 48, 1));
        auto* tabs = new QTabWidget(m_pWindow);
        auto* page = new ViewerTestPage();
        tabs->addTab(page, QStringLiteral("Track"));
        // Kept so the real tab widget, which holds the System page, can be put back at the end.
        // Until then the test page stands in its place.
        QTabWidget* pages = m_pWindow->pGetModuleTabWidget();
        m_pWindow->vSetModuleTabWidget(tabs);
        frmMainGLWidget* viewer = m_pWindow->pGetGLWidget();
        m_pWindow->resize(900, 700);
        m_pWindow->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_pWindow));

        CW_Instance project = pMakeViewerTestProject(dir.path(), 64, 48, 1);
        // Done after the window is exposed, so the project gets the size the viewer has after
        // layout.
        vResizeWindow(project, viewer->width(), viewer->height());
        vSetZoom(project, 2.0f);
        vSetOrigin(project, 10.0f, 20.0f);
        standin::testing::vEditViewerState(project, [](standin::ViewerState& state) {
            standin::LayerOutline outline;
            // At zoom 2 and origin (10, 20), x 8.25 and 56.25 land on display x 27.5 and 123.5, so
            // column 50 crosses the top edge well away from the corners.
            outline.vecPoints = {{8.25, 8.25}, {56.25, 8.25}, {56.25, 40.25}, {8.25, 40.25}};
            state.mapLayerOutlines[1] = outline;
            state.iCurrentLayer = 1;
        });
        // The top edge at image y 8.25 is widget row 37 (20 + 2 x (8.25 + 0.5): pixel centres lie
        // half a pixel in from the picture's corner), over the red quadrant.
        auto edgeColour = [viewer] {
            // Grabbing renders the view afresh, so the tests can read a pixel right after a change
            // without waiting for a repaint.
            return viewer->grabFramebuffer().convertToFormat(QImage::Format_RGB32).pixelColor(50, 37);
        };
        // Shows that the edge is not blue beforehand; without this the check after the chooser
        // would prove nothing.
        QVERIFY(!bSpNear(edgeColour(), QColor(0, 0, 255)));

        vAnswerColourDialog(QColor(0, 0, 255));
        m_pWindow->pGetPreferences()->btnColorsSelectedContour->click();
        QVERIFY(bSpNear(edgeColour(), QColor(0, 0, 255)));
        QCOMPARE(pGetUserSettings()->value(QStringLiteral("SelectedLayerColourBlue")).toInt(), 255);
        QCOMPARE(pGetUserSettings()->value(QStringLiteral("SelectedLayerColourRed")).toInt(), 0);
        // Off the outline the frame is untouched.
        QVERIFY(bSpNear(viewer->grabFramebuffer().convertToFormat(QImage::Format_RGB32).pixelColor(50, 46),
                        QColor(255, 0, 0), 8));

        // A cancelled chooser changes nothing.
        auto* timer = new QTimer;
        // The same polling as in vAnswerColourDialog(), but rejecting the dialog, and again
        // started before the click that blocks.
        timer->setInterval(20);
        QObject::connect(timer, &QTimer::timeout, [timer] {
            if (auto* dialog = qobject_cast<QColorDialog*>(QApplication::activeModalWidget())) {
                timer->stop();
                timer->deleteLater();
                dialog->reject();
            }
        });
        timer->start();
        m_pWindow->pGetPreferences()->btnColorsSelectedContour->click();
        QVERIFY(bSpNear(edgeColour(), QColor(0, 0, 255)));
        QCOMPARE(pGetUserSettings()->value(QStringLiteral("SelectedLayerColourBlue")).toInt(), 255);

        m_pWindow->hide();
        // Without this, later tests would look for the System page in a tab widget that does not
        // contain it.
        m_pWindow->vSetModuleTabWidget(pages);
        ProjectManagerInstance::instance()->setInstance(nullptr);
    }

    // The pan tool on the System tab: the viewer's press starts the drag, the page's moves
    // pan the frame under the pointer, its release ends the drag.
    void panDragOnTheSystemTabMovesTheFrame()
    {
        QTemporaryDir dir;
        QVERIFY(bWriteViewerTestClip(dir.path(), 64, 48, 1));
        frmMainGLWidget* viewer = m_pWindow->pGetGLWidget();
        m_pWindow->resize(900, 700);
        m_pWindow->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_pWindow));
        vShowSystemTab();
        CW_Instance project = pMakeViewerTestProject(dir.path(), 64, 48, 1);
        vResizeWindow(project, viewer->width(), viewer->height());
        vSetZoom(project, 2.0f);
        vSetOrigin(project, 10.0f, 20.0f);
        KeyframeManager::instance()->vSetAutokey(false);
        // setChecked() signals only on a real change, so the pointer tool is checked first. That
        // makes checking the pan tool a change even if it was already active, and the new project
        // is told about it.
        m_pWindow->actPointerTool->setChecked(true);
        m_pWindow->actPanTool->setChecked(true);
        QCOMPARE(eGetCurrentToolType(project), CW_TOOL_PAN);

        auto pixel = [viewer](int x, int y) {
            return viewer->grabFramebuffer().convertToFormat(QImage::Format_RGB32).pixelColor(x, y);
        };
        const std::vector<QColor> quadrants = vecViewerTestQuadrants(0);
        // The frame covers display x 10..138 and y 20..116.
        QVERIFY(bSpNear(pixel(20, 30), quadrants[0], 8));
        // Column 150 lies right of the frame, which ends at 138, so this is background until the
        // drag brings the frame there.
        QVERIFY(!bSpNear(pixel(150, 100), quadrants[3], 8));

        // A tool change may lay the window out again and resize the viewer by a pixel and
        // back, which keeps the view to within a thousandth of a pixel.
        const auto near = [](float a, float b) { return std::abs(a - b) < 1e-3f; };
        auto move = [viewer](const QPoint& at, Qt::MouseButtons buttons) {
            // A move event names no button as its cause and lists the held ones separately; the
            // drag depends on the left button being held. sendEvent() delivers at once, so the
            // result can be read on the next line.
            QMouseEvent event(QEvent::MouseMove, QPointF(at), viewer->mapToGlobal(QPointF(at)), Qt::NoButton, buttons,
                Qt::NoModifier);
            QCoreApplication::sendEvent(viewer, &event);
        };
        QTest::mousePress(viewer, Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
        QVERIFY(bToolIsDragging(project));
        move(QPoint(115, 95), Qt::LeftButton);
        move(QPoint(130, 90), Qt::LeftButton);
        // The origin follows the pointer's total travel: 10 + (130 - 100) = 40 across and 20 + (90
        // - 100) = 10 down.
        QVERIFY(near(fGetOriginOffsetX(project), 40.0f));
        QVERIFY(near(fGetOriginOffsetY(project), 10.0f));
        // Each move is read against the view the last one left, so the pointer is seen over
        // the same image point every time the frame follows it.
        const standin::LoggedInput moved = stctLastInput(project, "eMove");
        // The first move left the origin at (25, 15), so the second reads x as (130.5 - 25) / 2 -
        // 0.5 = 52.25 and y as (90.5 - 15) / 2 - 0.5 = 37.25.
        QVERIFY(near(moved.fX, 52.25f));
        QVERIFY(near(moved.fY, 37.25f));
        QVERIFY(!moved.bAutoKey);

        QTest::mouseRelease(viewer, Qt::LeftButton, Qt::NoModifier, QPoint(130, 90));
        QVERIFY(!bToolIsDragging(project));
        const standin::LoggedInput released = stctLastInput(project, "vButtonUp");
        QCOMPARE(released.iTool, int(CW_TOOL_PAN));
        QCOMPARE(released.iToolState, 2147483647);
        // With the origin now at (40, 10), x is (130.5 - 40) / 2 - 0.5 = 44.75. That is the image
        // point the press hit at (100, 100) under the old origin, so the frame stayed under the
        // pointer.
        QVERIFY(near(released.fX, 44.75f));
        QVERIFY(near(released.fY, 39.75f));
        // The frame moved 30 right and 10 up on screen.
        QVERIFY(!bSpNear(pixel(20, 30), quadrants[0], 8));
        // The frame now covers display x 40..168 and y 10..106, so (20, 30) has fallen outside it
        // and (150, 100) lies in its last quadrant.
        QVERIFY(bSpNear(pixel(150, 100), quadrants[3], 8));

        // Moves after the release ask for the pan cursor but leave the frame where it is.
        CW_CURSOR cursor = 0;
        bool redraw = false;
        m_pPage->mouseMove(70.0f, 30.0f, 0, redraw, cursor);
        QCOMPARE(cursor, 2);
        QVERIFY(!redraw);
        QVERIFY(near(fGetOriginOffsetX(project), 40.0f));
        QVERIFY(near(fGetOriginOffsetY(project), 10.0f));

        // The window is shared, so the tool is put back while the project is still current.
        m_pWindow->actPointerTool->setChecked(true);
        KeyframeManager::instance()->vSetAutokey(true);
        m_pWindow->hide();
        ProjectManagerInstance::instance()->setInstance(nullptr);
    }

    // Each row names a tool action by object name, then the tool number the release must carry and
    // the cursor number a move must ask for. An empty name selects the case with no tool checked.
    void releaseCarriesTheCheckedTool_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("tool");
        QTest::addColumn<int>("cursor");

        QTest::newRow("pointer") << "actPointerTool" << 6 << 0;
        QTest::newRow("insert mode") << "actInsertMode" << 6 << 0;
        QTest::newRow("pan") << "actPanTool" << 7 << 2;
        QTest::newRow("zoom") << "actZoomTool" << 8 << 1;
        QTest::newRow("rotate") << "actRotateTool" << 9 << 3;
        QTest::newRow("scale") << "actScaleTool" << 10 << 4;
        QTest::newRow("translate") << "actTranslateTool" << 11 << 5;
        QTest::newRow("soft constraint") << "actSoftConstraintTool" << 12 << 0;
        QTest::newRow("X-spline layer") << "actAddXSplineLayerTool" << 2 << 0;
        QTest::newRow("Bezier contour") << "actAddBezierContourTool" << 5 << 0;
        QTest::newRow("no tool checked") << "" << 13 << 0;
    }

    void releaseCarriesTheCheckedTool()
    {
        QFETCH(QString, action);
        QFETCH(int, tool);
        QFETCH(int, cursor);
        CW_Instance project = standin::testing::pCreateProject();
        ProjectManagerInstance::instance()->setInstance(project);
        if (action.isEmpty()) {
            // The current action is unchecked directly, and the loop then confirms that the group
            // has not checked another in its place.
            QAction* checked = m_pWindow->actgrpTools->checkedAction();
            if (checked)
                checked->setChecked(false);
            for (QAction* each : m_pWindow->actgrpTools->actions())
                QVERIFY(!each->isChecked());
        } else {
            auto* toolAction = m_pWindow->findChild<QAction*>(action);
            QVERIFY(toolAction);
            toolAction->setChecked(true);
            QCOMPARE(int(eGetCurrentToolType(project)), tool);
        }
        QCOMPARE(m_pWindow->eGetCurrentTool(), tool);

        // Starts at -1, which no row expects, so the rows with cursor 0 pass only if the call
        // really wrote a value.
        CW_CURSOR shown = -1;
        bool redraw = false;
        m_pPage->mouseMove(3.0f, 4.0f, 0x20, redraw, shown);
        QCOMPARE(shown, cursor);
        // The flags differ from those of the move just before, so the logged 0x24 must have come
        // from this call.
        m_pPage->mouseRelease(3.0f, 4.0f, 0x24, redraw);
        const standin::LoggedInput released = stctLastInput(project, "vButtonUp");
        QCOMPARE(released.iTool, tool);
        QCOMPARE(released.iFlags, 0x24);
        QVERIFY(released.bAutoKey);
        QVERIFY(!redraw);

        m_pWindow->actPointerTool->setChecked(true);
        ProjectManagerInstance::instance()->setInstance(nullptr);
    }

    // The tool state the window took at a hold-key press goes with the release until the key
    // comes up again.
    void releaseCarriesTheHeldToolState()
    {
        CW_Instance project = standin::testing::pCreateProject();
        ProjectManagerInstance::instance()->setInstance(project);
        m_pWindow->actPointerTool->setChecked(true);
        // Gives the pointer tool a recognisable state, 5, for the window to pick up when the key
        // goes down.
        vSelectTool(project, CW_TOOL_POINTER, 5);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Z, Qt::NoModifier, QStringLiteral("z"));
        // Sent straight to the window, so neither keyboard focus nor a visible window is needed.
        QCoreApplication::sendEvent(m_pWindow, &press);
        QVERIFY(m_pWindow->actZoomTool->isChecked());
        bool redraw = false;
        m_pPage->mouseRelease(1.0f, 2.0f, 0x20, redraw);
        QCOMPARE(stctLastInput(project, "vButtonUp").iTool, int(CW_TOOL_ZOOM));
        // The tool is already zoom, but the state is still the 5 that was set with the pointer
        // tool before the key press.
        QCOMPARE(stctLastInput(project, "vButtonUp").iToolState, 5);

        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Z, Qt::NoModifier, QStringLiteral("z"));
        QCoreApplication::sendEvent(m_pWindow, &release);
        QVERIFY(m_pWindow->actPointerTool->isChecked());
        m_pPage->mouseRelease(1.0f, 2.0f, 0x20, redraw);
        QCOMPARE(stctLastInput(project, "vButtonUp").iTool, int(CW_TOOL_POINTER));
        // Once the key is up, the held 5 is dropped and the release carries the largest 32-bit
        // int, as the pan test's release does with no key held.
        QCOMPARE(stctLastInput(project, "vButtonUp").iToolState, 2147483647);
        ProjectManagerInstance::instance()->setInstance(nullptr);
    }
};

// The .moc include must follow the class, because it holds the meta-object code for a Q_OBJECT
// class defined in a .cpp file, through which Qt Test finds the test slots.
PLINTRA_TEST_MAIN(TstSystemPage)
#include "tst_systempage.moc"
